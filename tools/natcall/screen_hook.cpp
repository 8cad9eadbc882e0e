#include "tools/natcall/screen_hook.h"

#include <unistd.h>

#include <cstdio>

#include "platform/pc.h"
#include "platform/video/screen_picture.h"
#include "platform/video/video.h"

namespace natcall {

namespace {
// Two timer ticks: long enough for what interrupt-time code draws (the
// on-screen clock rewrites its cells at every tick) to be on the picture.
constexpr int64_t kSettleNs = 110'000'000;
}  // namespace

void attach_screen() {
  if (!isatty(STDOUT_FILENO)) return;
  pc::video_adapter(pc::machine()).set_bell_listener([] {
    std::fputs("\a", stdout);
    std::fflush(stdout);
  });
}

// On a terminal the screen in its colours; otherwise its rows as text and
// then its attributes, two hex digits a cell.
void show_screen(std::ostream& out) {
  pc::Machine& m = pc::machine();
  m.wait_until(m.clock().now_ns() + kSettleNs);
  pc::ScreenPicture p = pc::screen_picture(m);
  if (isatty(STDOUT_FILENO))
    out << pc::picture_ansi(p) << "\n";
  else
    out << pc::picture_plain(p);
}

}  // namespace natcall
