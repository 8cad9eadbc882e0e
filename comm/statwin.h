// The program's only screen output: a framed status box whose fourth row
// shows the current step of the call.
#pragma once

// Draws the box on the first call and shows "STATUS: " and `msg` on the
// status line, replacing what stood there. A text longer than 51 characters
// is cut there, so it stays inside the frame. Always 0.
int Status_Win(const char* msg);
