// The C library of the emulated PC, as a DOS C compiler's run-time library
// gave it to a program: streams and low-level handles over DOS handles,
// remove, rename, find first/next, the heap, local time, the speaker and
// millisecond delay, interrupt vectors and the text console (conio).
//
// Everything that touches a file goes through int 21h of the current
// machine, so DOS's names, drives, attributes and error codes hold exactly
// as they would for a program of the time; nothing here reaches the host
// file system directly. Names and data pass to DOS through a small scratch
// area of emulated memory that this library owns (kScratchSeg).
//
// Every name lives in namespace crt. Where the host C library defines a
// macro of the same name (EOF, SEEK_SET, O_RDONLY, ...), the constant here
// has a k-name instead.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/core/memory.h"

namespace crt {

// ---------------------------------------------------------------------------
// Scratch area of emulated memory: names, the find buffer and the transfer
// buffer of reads and writes are copied here for DOS to see. It lies in the
// paragraphs below the parent's program segment prefix, which DOS keeps for
// itself, so no program block or heap of the run time reaches it.
constexpr uint16_t kScratchSeg = 0x0600;
constexpr uint16_t kScratchBytes = 0x0A00;

constexpr int kEof = -1;

// The DOS error code of the last library call that failed (0 after one that
// succeeded), as _doserrno held it.
int dos_error();

// ---------------------------------------------------------------------------
// Streams. A mode is "r", "w", "a", optionally "+", optionally "b" (binary)
// or "t" (text, the default). A text stream writes LF as CR LF and reads
// CR LF as LF; a Ctrl-Z read in text mode is the end of the file.
struct FILE;

FILE* fopen(const char* name, const char* mode);
int fclose(FILE* fp);
size_t fread(void* buf, size_t size, size_t count, FILE* fp);
size_t fwrite(const void* buf, size_t size, size_t count, FILE* fp);
int fputc(int c, FILE* fp);
int fputs(const char* s, FILE* fp);
int fgetc(FILE* fp);
char* fgets(char* buf, int n, FILE* fp);
int fprintf(FILE* fp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int vfprintf(FILE* fp, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int fflush(FILE* fp);
int feof(FILE* fp);
int ferror(FILE* fp);
void clearerr(FILE* fp);
constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;
constexpr int kSeekEnd = 2;
int fseek(FILE* fp, long offset, int whence);
long ftell(FILE* fp);
// Flushes and closes every open stream, as the library's exit did; returns
// the number closed.
int fcloseall();
// Ends the program as the library's exit did: every stream flushed and
// closed, then DOS's program end (function 4Ch) with the code.
[[noreturn]] void exit(int code);

// ---------------------------------------------------------------------------
// Files by name. 0 on success, -1 on failure (dos_error() says why).
int remove(const char* name);
int rename(const char* old_name, const char* new_name);

// Makes a file writable (`pmode` with kSIWrite, below) or read-only, as the
// compilers' chmod did; its other attributes stay as they were, and a file
// already so is left alone.
int chmod(const char* name, int pmode);

// The file attribute bits of DOS.
constexpr uint8_t FA_RDONLY = 0x01;
constexpr uint8_t FA_HIDDEN = 0x02;
constexpr uint8_t FA_SYSTEM = 0x04;
constexpr uint8_t FA_LABEL = 0x08;
constexpr uint8_t FA_DIREC = 0x10;
constexpr uint8_t FA_ARCH = 0x20;

// DOS's find buffer as the compilers declared it: 43 bytes, packed. The
// reserved bytes carry DOS's search state from findfirst to findnext.
#pragma pack(push, 1)
struct ffblk {
  char ff_reserved[21];
  char ff_attrib;
  uint16_t ff_ftime;
  uint16_t ff_fdate;
  int32_t ff_fsize;
  char ff_name[13];
};
#pragma pack(pop)
static_assert(sizeof(ffblk) == 43);

// 0 when an entry was found, -1 when none (more) matched. Normal files are
// always found; `attrib` admits hidden, system and directory entries too.
int findfirst(const char* pattern, ffblk* blk, int attrib);
int findnext(ffblk* blk);

// ---------------------------------------------------------------------------
// Low-level handles. Results are -1 on failure, as the compilers' were.
// Without kOBinary a handle is opened in text mode.
constexpr int kORdOnly = 0x0001;
constexpr int kOWrOnly = 0x0002;
constexpr int kORdWr = 0x0004;
constexpr int kOCreat = 0x0100;
constexpr int kOTrunc = 0x0200;
constexpr int kOExcl = 0x0400;
constexpr int kOAppend = 0x0800;
constexpr int kOText = 0x4000;
constexpr int kOBinary = 0x8000;
// Permission of a file created by open: without kSIWrite it is read-only.
constexpr int kSIRead = 0x0100;
constexpr int kSIWrite = 0x0080;

int open(const char* name, int oflag, int pmode = kSIRead | kSIWrite);
int creat(const char* name, int pmode);
int read(int handle, void* buf, unsigned len);
int write(int handle, const void* buf, unsigned len);
int close(int handle);
long lseek(int handle, long offset, int whence);
long filelength(int handle);
// The test hook of reading: after `n` more successful reads from DOS, every
// read fails as a disk's read fault does, so that a program's "error
// reading" paths can be run. A negative value lifts the hook.
void fail_reads_after(long n);

// ---------------------------------------------------------------------------
// The heap. The test hooks make allocations fail so that a program's "not
// enough memory" paths can be run: after `n` more successful allocations,
// or once the bytes outstanding would pass `bytes`. A negative value lifts
// the hook.
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* p, size_t size);
void free(void* p);
void set_allocation_limit(long bytes);
void fail_allocations_after(long n);
void reset_allocation_hooks();
size_t bytes_allocated();

// ---------------------------------------------------------------------------
// Time: the machine's local date and time.
std::time_t time(std::time_t* t);
std::tm* localtime(const std::time_t* t);

// ---------------------------------------------------------------------------
// The speaker and delays. `delay` waits `ms` milliseconds of machine time,
// through platform boundaries, so interrupts and devices keep running.
void sound(unsigned hz);
void nosound();
void delay(unsigned ms);

// ---------------------------------------------------------------------------
// Interrupt vectors, through DOS.
pc::FarPtr getvect(int n);
void setvect(int n, pc::FarPtr handler);

// ---------------------------------------------------------------------------
// The text console: code page 437 cells (character, attribute) in the
// colour text screen at B800:0000, rows and columns from the BIOS data area.
// Coordinates are 1-based and relative to the window, as conio had them.
// When the host's standard output is a terminal the screen is shown there
// as well.
constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kGreen = 2;
constexpr int kCyan = 3;
constexpr int kRed = 4;
constexpr int kMagenta = 5;
constexpr int kBrown = 6;
constexpr int kLightGray = 7;
constexpr int kDarkGray = 8;
constexpr int kLightBlue = 9;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
constexpr int kBlink = 128;

void window(int left, int top, int right, int bottom);
void gotoxy(int x, int y);
int wherex();
int wherey();
void textcolor(int colour);
void textbackground(int colour);
void textattr(int attr);
void clreol();
void clrscr();
int putch(int c);
int cputs(const char* s);
int cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Whether the console is mirrored to the host terminal: by default when
// standard output is a terminal. Tests keep it off.
void set_terminal_mirror(bool on);

}  // namespace crt
