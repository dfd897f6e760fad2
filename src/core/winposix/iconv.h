// iconv for the Windows build, on the code pages of Windows: UTF-8, GB18030 (code page
// 54936) and GBK ("GBK" and "CP936", code page 936). It converts one character at a time and
// stops as iconv does: EILSEQ at a byte sequence or character the other side does not have
// (the input left at it), EINVAL at an incomplete sequence at the end of the input, E2BIG
// when the output is full.
#pragma once

#include <cstddef>

struct vododa_iconv;
using iconv_t = vododa_iconv *;

iconv_t iconv_open(const char *tocode, const char *fromcode);
size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);
int iconv_close(iconv_t cd);
