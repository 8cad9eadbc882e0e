#include "platform/video/video.h"

#include "platform/core/machine.h"

namespace pc {

void install_video(Machine&) {}

}  // namespace pc
