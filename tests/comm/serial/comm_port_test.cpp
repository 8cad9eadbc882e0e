/*
 * Checks opening, closing and setting up a port against the hardware state it leaves: UART
 * registers, interrupt vector, interrupt mask and the port's own record. Tests build on the
 * CommPort fixture and start with the port closed, so those that need an open one call CommInit
 * themselves. Much of the checking concerns ownership: rings, vector and mask bit are taken at
 * open and must be given back on close or on a failed open, without touching what belongs to
 * another port. Register offsets in reg() count from the UART's base: 1 is IER, 3 is LCR, 4 is
 * MCR.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/comm/serial/comm_fixture.h"

namespace {

using namespace comm_test;

TEST_F(CommPort, FirstOpenSets1200Baud8N1DtrRtsOut2AllInterruptsAndUnmasksTheIrq) {
  // IRQ 4 arrives through vector 0x0C, as the first interrupt controller's lines start at 8. It is
  // read before the open so that the saved vector can be compared with it.
  pc::FarPtr before = m->vector(0x0C);
  ASSERT_EQ(CommInit(1, 0), 0);
  // 0x0B is DTR (1), RTS (2) and OUT2 (8). On a PC, OUT2 gates the UART's interrupt onto the IRQ
  // line, so without it no byte would reach the service.
  EXPECT_EQ(reg(4), 0x0B);
  EXPECT_EQ(reg(1), 0x0F);
  EXPECT_EQ(reg(3), 0x03);
  EXPECT_FALSE(irq_masked(4));
  EXPECT_EQ(CommGetBaud(1), 1200);
  char fmt[4];
  CommGetFmt(1, fmt);
  EXPECT_STREQ(fmt, "8N1");
  EXPECT_EQ(m->vector(0x0C), pd().curint);
  EXPECT_EQ(pd().oldint, before);
  // What the machine left: 9,600 bit/s, LCR 0, MCR 0, IER 0, IRQ 4 enabled.
  EXPECT_EQ(pd().savbaud, 9600);
  // An LCR of 0 means five data bits, no parity and one stop bit, so the saved format reads 5N1.
  EXPECT_STREQ(pd().savfmt, "5N1");
  EXPECT_EQ(pd().savmcr, 0);
  EXPECT_EQ(pd().savpic, 0);
  EXPECT_EQ(pd().baud, 1200);
  // Line status bits that count as errors: overrun (0x02) and framing (0x08). Parity (0x04) joins
  // them through CO_PARITYERR.
  EXPECT_EQ(pd().errmsk, 0x0A);
  ASSERT_FALSE(far->control_history().empty());
  EXPECT_TRUE(far->control_history().back().dtr);
}

TEST_F(CommPort, PortNumbersOutsideOneToFourChangeNothing) {
  uint8_t mask = pc::inp(0x21);
  for (int port : {0, 5, -1}) {
    EXPECT_EQ(CommInit(port, 0), CE_BADPORT);
    CommTerm(port, 0);
    CommSet(port, CI_ERROR, 3);
    EXPECT_EQ(CommGet(port, CI_ADDR), 0);
    EXPECT_EQ(CommTrace(port, nullptr), 0);
    EXPECT_EQ(CommSend(port, "x", 1), CE_BADPORT);
    char b;
    EXPECT_EQ(CommRecv(port, &b, 1), 0);
  }
  EXPECT_EQ(pc::inp(0x21), mask);
  // The refused numbers lie next to the valid ones, so an unchecked index could have written the
  // error code into a neighbouring table entry or beyond it.
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(pd(i).error, 0);
}

TEST_F(CommPort, MissingUartGivesNoPortAndReleasesATraceRingMadeBefore) {
  // The machine has just COM1 configured. A trace ring can be made on a closed port, so it exists
  // before the open finds no UART, and the failed open has to release it.
  CommSet(2, CI_TBUFSZ, 100);
  ASSERT_NE(pd(2).tbuf, nullptr);
  uint8_t mask = pc::inp(0x21);
  EXPECT_EQ(CommInit(2, 0), CE_NOPORT);
  EXPECT_EQ(pd(2).rbuf, nullptr);
  EXPECT_EQ(pd(2).sbuf, nullptr);
  EXPECT_EQ(pd(2).tbuf, nullptr);
  EXPECT_EQ(pc::inp(0x21), mask);
  EXPECT_EQ(m->vector(0x0B), pc::kBiosIret);
}

TEST_F(CommPort, RingSizesOutOfRangeBecomeTheLargestAtFirstOpen) {
  struct Case {
    // A size of 0 or above 0xFFE0 (65,504) becomes 0xFFE0 at the open; 0xFFE0 itself and 1 are
    // taken as asked.
    uint16_t asked, got;
  } cases[] = {{0, 0xFFE0}, {0xFFE1, 0xFFE0}, {0xFFFF, 0xFFE0}, {0xFFE0, 0xFFE0}, {1, 1}};
  for (const Case& c : cases) {
    CommSet(1, CI_RBUFSZ, c.asked);
    CommSet(1, CI_SBUFSZ, c.asked);
    ASSERT_EQ(CommInit(1, 0), 0);
    EXPECT_EQ(CommGet(1, CI_RBUFSZ), c.got);
    EXPECT_EQ(CommGet(1, CI_SBUFSZ), c.got);
    CommTerm(1, 1);
  }
}

TEST_F(CommPort, FailedAllocationLeavesNoRingNoVectorAndTheIrqAlone) {
  pc::FarPtr before = m->vector(0x0C);
  uint8_t mask = pc::inp(0x21);
  // With 0 the first ring fails; with 1 the second fails and the first has to be released again.
  for (long allowed : {0L, 1L}) {
    crt::fail_allocations_after(allowed);
    EXPECT_EQ(CommInit(1, 0), CE_NOMEM);
    crt::reset_allocation_hooks();
    EXPECT_EQ(pd().rbuf, nullptr);
    EXPECT_EQ(pd().sbuf, nullptr);
    EXPECT_EQ(m->vector(0x0C), before);
    EXPECT_EQ(pc::inp(0x21), mask);
    EXPECT_EQ(reg(4), 0x03);  // DTR and RTS were already on
  }
  // Once a trace size is set, the port does not open without its ring.
  crt::fail_allocations_after(0);
  CommSet(1, CI_TBUFSZ, 8192);
  crt::reset_allocation_hooks();
  EXPECT_EQ(pd().tbuf, nullptr);
  // Two allocations succeed and the third fails. The trace size outlived the failed CommSet, so
  // the open needs three rings; the next open tries again and gets them.
  crt::fail_allocations_after(2);
  EXPECT_EQ(CommInit(1, 0), CE_NOMEM);
  crt::reset_allocation_hooks();
  EXPECT_EQ(CommInit(1, 0), 0);
  EXPECT_NE(pd().tbuf, nullptr);
}

TEST_F(CommPort, TermAfterAFailedOpenMasksWritesMcrAndIerAndLeavesTheVector) {
  CommSet(1, CI_TBUFSZ, 64);
  crt::fail_allocations_after(0);
  ASSERT_EQ(CommInit(1, 0), CE_NOMEM);
  crt::reset_allocation_hooks();
  CommSet(1, CI_TBUFSZ, 64);
  // The IRQ is unmasked and IER set by hand, so that the masking and clearing done by CommTerm can
  // be seen. The vector must stay, because the failed open never installed one to take back.
  pc::outp(0x21, static_cast<uint8_t>(pc::inp(0x21) & ~0x10));
  pc::outp(kCom1 + 1, 0x05);
  pc::FarPtr before = m->vector(0x0C);
  CommTerm(1, 0);
  EXPECT_TRUE(irq_masked(4));
  EXPECT_EQ(reg(4), 0);
  EXPECT_EQ(reg(1), 0);
  EXPECT_EQ(pd().tbuf, nullptr);
  EXPECT_EQ(m->vector(0x0C), before);
}

TEST_F(CommPort, SpeedsSetTheDivisorAndImpossibleSpeedsChangeNothing) {
  ASSERT_EQ(CommInit(1, 0), 0);
  auto divisor = [&] { return pc::find_uart(*m, 1)->settings().divisor; };
  CommSetBaud(1, 2400);
  EXPECT_EQ(divisor(), 48);
  EXPECT_EQ(pd().baud, 2400);
  // The divisor is 115200 / speed in 16 bits. Speed 1 would need 115,200, which does not fit, and
  // speeds above 115,200 would give 0.
  for (int32_t bad : {0, -9600, 1, 115201, 230400}) {
    CommSetBaud(1, bad);
    EXPECT_EQ(divisor(), 48) << bad;
    EXPECT_EQ(pd().baud, 2400) << bad;
  }
  // 115200 / 33600 is 3.43, cut to 3, which really runs at 38,400. CommGetBaud works from the
  // divisor, while the record keeps the speed asked for.
  CommSetBaud(1, 33600);
  EXPECT_EQ(divisor(), 3);
  EXPECT_EQ(CommGetBaud(1), 38400);
  EXPECT_EQ(pd().baud, 33600);
  CommSetBaud(1, 2);
  EXPECT_EQ(divisor(), 57600);
  // The divisor latch bit must be off again, or offsets 0 and 1 would reach the divisor instead of
  // the data and interrupt enable registers.
  EXPECT_EQ(reg(3) & 0x80, 0);
}

TEST_F(CommPort, FormatTextsAreAcceptedExactlyOrIgnored) {
  ASSERT_EQ(CommInit(1, 0), 0);
  struct Case {
    const char* text;
    uint8_t lcr;
    const char* back;
  } good[] = {{"8N1", 0x03, "8N1"}, {"7E1", 0x1A, "7E1"}, {"7O2", 0x0E, "7O2"},
              {"5S2", 0x3C, "5S2"}, {"5M1", 0x28, "5M1"}, {"6N1xyz", 0x01, "6N1"}};
  for (const Case& c : good) {
    CommSetFmt(1, c.text);
    EXPECT_EQ(reg(3), c.lcr) << c.text;
    char back[4];
    CommGetFmt(1, back);
    EXPECT_STREQ(back, c.back);
  }
  CommSetFmt(1, "8N1");
  for (const char* bad : {"8n1", "9N1", "8X1", "8N3", "4N1", "8N", "8", ""}) {
    CommSetFmt(1, bad);
    EXPECT_EQ(reg(3), 0x03) << bad;
  }
  pc::outp(kCom1 + 3, 0x43);  // break on: a format write clears it
  CommSetFmt(1, "8N1");
  EXPECT_EQ(reg(3), 0x03);
}

TEST_F(CommPort, ReceiveCountWrapsModuloTheRingSize) {
  ASSERT_EQ(CommInit(1, 0), 0);
  // Four bytes in slots 1020 to 1023 and three in slots 0 to 2: 3 - 1020 + 1024 = 7. A plain
  // difference would be negative.
  pd().rin = 3;
  pd().rout = 1020;
  EXPECT_EQ(CommGet(1, CI_RCOUNT), 7);
  pd().rin = pd().rout = 0;
}

TEST_F(CommPort, ItemsOutsideTheTablesDoNothingAndReadZero) {
  ASSERT_EQ(CommInit(1, 0), 0);
  PORT_DATA before = pd();
  CommSet(1, 99, 1234);
  CommSet(1, -1, 1234);
  // Comparing the whole record catches a write to any field, including one that CommGet could not
  // show.
  EXPECT_EQ(std::memcmp(&before, &pd(), sizeof before), 0);
  for (int item : {12, 13, 14, 15, 16, 24, 99, -1})
    EXPECT_EQ(CommGet(1, item), 0) << item;
}

TEST_F(CommPort, LineStateItemsReadTheLinesAtTheMomentOfTheCall) {
  ASSERT_EQ(CommInit(1, 0), 0);
  EXPECT_EQ(CommGet(1, CI_CD), 0);
  far->set_status(pc::kLineCd | pc::kLineDsr);
  EXPECT_EQ(CommGet(1, CI_CD), 1);
  EXPECT_EQ(CommGet(1, CI_DSR), 1);
  EXPECT_EQ(CommGet(1, CI_CTS), 0);
  far->set_status(pc::kLineCts);
  EXPECT_EQ(CommGet(1, CI_CD), 0);
  EXPECT_EQ(CommGet(1, CI_CTS), 1);
  CommSet(1, CI_DTR, 0);
  EXPECT_EQ(reg(4), 0x0A);
  CommSet(1, CI_RTS, 0);
  EXPECT_EQ(reg(4), 0x08);
  // Any nonzero value means on and sets just the DTR bit: 0x08 becomes 0x09, with RTS left off.
  CommSet(1, CI_DTR, 7);
  EXPECT_EQ(reg(4), 0x09);
}

TEST_F(CommPort, ParityOptionSwitchesTheParityErrorMask) {
  CommSet(1, CI_OPTIONS, CO_PARITYERR);
  ASSERT_EQ(CommInit(1, 0), 0);
  EXPECT_EQ(pd().errmsk, 0x0E);
  CommSet(1, CI_OPTIONS, 0);
  EXPECT_EQ(pd().errmsk, 0x0A);
  CommSet(1, CI_OPTIONS, CO_PARITYERR | CO_XONXOFF);
  EXPECT_EQ(pd().errmsk, 0x0E);
  EXPECT_EQ(CommGet(1, CI_OPTIONS), CO_PARITYERR | CO_XONXOFF);
}

TEST_F(CommPort, FlowControlActsOnlyAboveTheTripSpeed) {
  CommSet(1, CI_OPTIONS, CO_XONXOFF);
  ASSERT_EQ(CommInit(1, 0), 0);
  CommSetBaud(1, 2400);
  CommSet(1, CI_FLOW, 1);
  wait_ms(20);
  EXPECT_TRUE(far->sent().empty());
  CommSetBaud(1, 38400);
  // The same call that sent nothing at 2,400 bit/s now sends XOFF (0x13), and CI_FLOW 0 sends XON
  // (0x11).
  CommSet(1, CI_FLOW, 1);
  CommSet(1, CI_FLOW, 0);
  wait_ms(20);
  EXPECT_EQ(far->sent(), (std::vector<uint8_t>{0x13, 0x11}));
  // With both options set, RTS carries the flow control and no characters are sent: the far end
  // still has just the two bytes from before.
  CommSet(1, CI_OPTIONS, CO_RTSFLOW | CO_XONXOFF);
  CommSet(1, CI_FLOW, 1);
  EXPECT_EQ(reg(4) & 0x02, 0);
  CommSet(1, CI_FLOW, 0);
  EXPECT_EQ(reg(4) & 0x02, 0x02);
  wait_ms(20);
  EXPECT_EQ(far->sent().size(), 2u);
}

TEST_F(CommPort, TermModesLeaveTheUartAsEachPromises) {
  pc::FarPtr oldint = m->vector(0x0C);
  struct Case {
    int mode;
    uint8_t mcr, ier, lcr;
    int32_t baud;
    bool masked;
  } cases[] = {
      {0, 0x00, 0x00, 0x1A, 2400, true},   // line dropped, speed and format kept
      {1, 0x0B, 0x0F, 0x1A, 2400, true},   // everything left as it is
      {2, 0x00, 0x00, 0x00, 9600, false},  // what the first open found
      {7, 0x0B, 0x0F, 0x1A, 2400, true},   // any other mode acts as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A new machine for each case, since the previous mode left its own speed, format and mask
    // behind, and mode 2 is judged by what the first open finds.
    boot("[com1]\nline = scripted\n");
    oldint = m->vector(0x0C);
    ASSERT_EQ(CommInit(1, 0), 0);
    CommSetBaud(1, 2400);
    CommSetFmt(1, "7E1");
    CommTerm(1, c.mode);
    EXPECT_EQ(reg(4), c.mcr);
    EXPECT_EQ(reg(1), c.ier);
    EXPECT_EQ(reg(3), c.lcr);
    EXPECT_EQ(CommGetBaud(1), c.baud);
    EXPECT_EQ(irq_masked(4), c.masked);
    // The vector goes back in each mode, even where the UART is left running, because the rings
    // behind the port's handler are released.
    EXPECT_EQ(m->vector(0x0C), oldint);
    EXPECT_EQ(pd().rbuf, nullptr);
    EXPECT_EQ(pd().sbuf, nullptr);
  }
}

TEST_F(CommPort, TermMode2PutsBackTheMaskBitFoundAndKeepsTheOthers) {
  pc::outp(0x21, 0x12);
  ASSERT_EQ(CommInit(1, 0), 0);
  EXPECT_EQ(pd().savpic, 0x10);
  EXPECT_EQ(pc::inp(0x21), 0x02);
  // Another line is masked while the port is open. Mode 2 merges just its own saved bit, 0x06 |
  // 0x10 = 0x16; writing back the whole old byte 0x12 would undo that change.
  pc::outp(0x21, 0x06);
  CommTerm(1, 2);
  EXPECT_EQ(pc::inp(0x21), 0x16);
}

TEST_F(CommPort, ReopenKeepsSpeedFormatAndRingsAndClearsTheRest) {
  ASSERT_EQ(CommInit(1, 0), 0);
  CommSetBaud(1, 9600);
  CommSetFmt(1, "7E1");
  uint8_t* rbuf = pd().rbuf;
  pd().error = CE_RXOVER;
  CommSet(1, CI_DTR, 0);
  far->deliver("abc");
  wait_ms(10);
  EXPECT_EQ(CommGet(1, CI_RCOUNT), 3);
  ASSERT_EQ(CommInit(1, 0), 0);
  // The same ring is used again, not a new allocation. Its indexes start over, so the three unread
  // bytes are dropped.
  EXPECT_EQ(pd().rbuf, rbuf);
  EXPECT_EQ(CommGetBaud(1), 9600);
  EXPECT_EQ(reg(3), 0x1A);
  EXPECT_EQ(reg(4), 0x0B);
  EXPECT_EQ(CommGet(1, CI_RCOUNT), 0);
  EXPECT_EQ(pd().error, 0);
  EXPECT_EQ(pd().savbaud, 9600);  // the first open's, not the re-open's
  EXPECT_STREQ(pd().savfmt, "5N1");
}

// A re-open whose UART no longer answers must not leave the port's
// interrupt path pointing at rings that are released.
TEST_F(CommPort, ReopenOfAVanishedUartClosesTheInterruptPathBeforeReleasingRings) {
  pc::FarPtr oldint = m->vector(0x0C);
  ASSERT_EQ(CommInit(1, 0), 0);
  m->io().release(kCom1, 8);  // the card is gone: every register reads 0xFF
  EXPECT_EQ(CommInit(1, 0), CE_NOPORT);
  EXPECT_EQ(pd().rbuf, nullptr);
  EXPECT_EQ(pd().sbuf, nullptr);
  EXPECT_TRUE(irq_masked(4));
  EXPECT_EQ(m->vector(0x0C), oldint);
}

// An interrupt on the open port's line while its UART reads 0xFF (the card
// is gone, another device raised the line): the service gives up the loop
// and ends the interrupt, so the machine goes on.
TEST_F(CommPort, ServiceOfAVanishedUartEndsTheInterrupt) {
  ASSERT_EQ(CommInit(1, 0), 0);
  m->io().release(kCom1, 8);
  for (int i = 0; i < 2; ++i) {  // the line is served again after the first
    m->pic().set_source(4, 9, true);
    wait_ms(1);
    m->pic().set_source(4, 9, false);
    EXPECT_EQ(m->pic().irr(0) & 0x10, 0) << "the request was taken";
    // While IRQ 4 stays in service the controller holds back further requests on that line, so an
    // interrupt that was not ended would stop the second round.
    EXPECT_EQ(m->pic().isr(0) & 0x10, 0) << "and its interrupt ended";
  }
}

TEST_F(CommPort, SecondPortOnAnOpenPortsIrqIsRefusedAndLeavesTheFirstRunning) {
  boot("[com1]\nline = scripted\n[com3]\nline = scripted\n");
  ASSERT_EQ(CommInit(1, 0), 0);
  CommSetBaud(1, 9600);
  EXPECT_EQ(CommInit(3, 0), CE_NOPORT);
  EXPECT_EQ(pd(3).rbuf, nullptr);
  EXPECT_EQ(reg(4, 0x3E8), 0);  // COM3 untouched
  // COM3 uses IRQ 4 too. Closing the refused port must not mask the line or restore a vector,
  // since both belong to COM1 while that is open; the bytes delivered next prove it still
  // receives.
  CommTerm(3, 0);
  EXPECT_FALSE(irq_masked(4));
  EXPECT_EQ(m->vector(0x0C), pd(1).curint);
  far->deliver("ok");
  wait_ms(10);
  EXPECT_EQ(received(), "ok");
  CommTerm(1, 0);
  EXPECT_EQ(CommInit(3, 0), 0);
  EXPECT_EQ(m->vector(0x0C), pd(3).curint);
  pc::scripted_line(*m, 3)->deliver("3!");
  wait_ms(20);
  EXPECT_EQ(received(3), "3!");
}

TEST_F(CommPort, AddressIrqAndRingSizesStayPutWhileThePortIsOpen) {
  ASSERT_EQ(CommInit(1, 0), 0);
  CommSet(1, CI_ADDR, 0x2F8);
  CommSet(1, CI_IRQ, 3);
  CommSet(1, CI_RBUFSZ, 4096);
  CommSet(1, CI_SBUFSZ, 4096);
  EXPECT_EQ(CommGet(1, CI_ADDR), 0x3F8);
  EXPECT_EQ(CommGet(1, CI_IRQ), 4);
  EXPECT_EQ(CommGet(1, CI_RBUFSZ), 1024);
  EXPECT_EQ(CommGet(1, CI_SBUFSZ), 256);
  CommTerm(1, 1);
  CommSet(1, CI_RBUFSZ, 4096);
  EXPECT_EQ(CommGet(1, CI_RBUFSZ), 4096);
  // An IRQ line the two controllers do not have is refused even then: its
  // vector and mask bit would be another line's.
  CommSet(1, CI_IRQ, 16);
  EXPECT_EQ(CommGet(1, CI_IRQ), 4);
  CommSet(1, CI_IRQ, 15);
  EXPECT_EQ(CommGet(1, CI_IRQ), 15);
}

TEST_F(CommPort, TraceSizeChangesOnlyByWayOfZeroAndIsCappedAtAllocation) {
  CommSet(1, CI_TBUFSZ, 100);
  uint16_t* ring = pd().tbuf;
  ASSERT_NE(ring, nullptr);
  CommSet(1, CI_TBUFSZ, 200);  // a ring exists: size and allocation stay
  EXPECT_EQ(pd().tbuf, ring);
  EXPECT_EQ(CommGet(1, CI_TBUFSZ), 100);
  CommSet(1, CI_TBUFSZ, 0);
  EXPECT_EQ(pd().tbuf, nullptr);
  EXPECT_EQ(CommGet(1, CI_TBUFSZ), 0);
  CommSet(1, CI_TBUFSZ, 40000);
  // The cap is in entries of two bytes: 32,752 * 2 = 65,504, the same 0xFFE0 bytes that limit the
  // other rings.
  EXPECT_EQ(CommGet(1, CI_TBUFSZ), 32752);
  EXPECT_GE(crt::bytes_allocated(), 32752u * 2);
}

}  // namespace

namespace {

using namespace comm_test;

TEST_F(CommPort, PortsOnDifferentIrqsRunSideBySide) {
  boot("[com1]\nline = scripted\n[com2]\nline = scripted\n");
  ASSERT_EQ(CommInit(1, 0), 0);
  ASSERT_EQ(CommInit(2, 0), 0);
  // COM1 on IRQ 4 and COM2 on IRQ 3 have separate vectors and records, so traffic in both
  // directions overlaps here without mixing.
  EXPECT_EQ(m->vector(0x0C), pd(1).curint);
  EXPECT_EQ(m->vector(0x0B), pd(2).curint);
  CommSetBaud(1, 9600);
  CommSetBaud(2, 9600);
  far->deliver("one");
  pc::scripted_line(*m, 2)->deliver("two");
  CommSend(1, "to1", 3);
  CommSend(2, "to2", 3);
  wait_ms(10);
  EXPECT_EQ(received(1), "one");
  EXPECT_EQ(received(2), "two");
  EXPECT_EQ(far->sent_text(), "to1");
  EXPECT_EQ(pc::scripted_line(*m, 2)->sent_text(), "to2");
}

}  // namespace
