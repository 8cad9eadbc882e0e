// The host dialogue of a call, as the program's flow sees it: four steps,
// each a parameterless operation returning one of the RC_* codes.
#pragma once

constexpr int RC_UNCONFIRMED = 0;  // sent, but the host did not confirm it
constexpr int RC_FAILED = 1;
constexpr int RC_NODECS = 7;  // the host had no decisions
constexpr int RC_NOAPPS = 8;  // there was no applications file to send
constexpr int RC_DONE = 9;

// Opens the port, starts the modem, dials with its redials and logs on:
// RC_DONE when logged on, RC_FAILED otherwise.
int Logon();
// Uploads the applications file: RC_NOAPPS when there was none, else
// RC_DONE, RC_FAILED or RC_UNCONFIRMED.
int Send_File();
// Downloads the decisions.
int Receive_File();
// Logs off while connected, hangs up and releases the port; copes with any
// state in which Logon left them.
int Logoff();
