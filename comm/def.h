// Small types shared by the modules of QELCOMM.
#pragma once

typedef unsigned char BYTE;
typedef unsigned char UCHAR;
