/* SPDX-License-Identifier: MIT */
/* What the two receipt hosts share (tests/windows/receipt_dib_host.c, which
 * draws a picture with GDI and hands its DIB to the DLL, and
 * tests/receipt_host.c, which hands the same bits to the Linux library), so
 * that scripts/stages/windows.sh can hold their files to the same bytes. */
#ifndef ZORVEK_TESTS_RECEIPT_H
#define ZORVEK_TESTS_RECEIPT_H

/* The picture, wider than the printer, so that it is scaled down too. */
#define RECEIPT_WIDTH 480
#define RECEIPT_HEIGHT 300
#define RECEIPT_HEADER "receipt"
#define RECEIPT_OPTIONS "width=384 dither=atkinson"
/* Where the Windows host leaves the DIB's bits as GetDIBits gave them. */
#define RECEIPT_DIB_BITS "dib.bgrx"

#endif
