#include <iconv.h>

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <strings.h>

struct vododa_iconv {
    unsigned from;
    unsigned to;
};

namespace {

constexpr unsigned gb18030 = 54936;
constexpr unsigned gbk = 936;

unsigned codePage(const char *name)
{
    if (!strcasecmp(name, "UTF-8") || !strcasecmp(name, "UTF8"))
        return CP_UTF8;
    if (!strcasecmp(name, "GB18030"))
        return gb18030;
    if (!strcasecmp(name, "GBK") || !strcasecmp(name, "CP936"))
        return gbk;
    return 0;
}

// The length of the character that starts at `in`: 0 when the bytes cannot start one, -1
// when the input ends inside it.
int charLength(unsigned cp, const unsigned char *in, size_t left)
{
    const unsigned char b = in[0];
    if (cp == CP_UTF8) {
        const int n = b < 0x80   ? 1
            : (b & 0xE0) == 0xC0 ? 2
            : (b & 0xF0) == 0xE0 ? 3
            : (b & 0xF8) == 0xF0 ? 4
                                 : 0;
        if (n == 0)
            return 0;
        for (int i = 1; i < n; ++i) {
            if (size_t(i) >= left)
                return -1;
            if ((in[i] & 0xC0) != 0x80)
                return 0;
        }
        return n;
    }
    if (b < 0x80)
        return 1;
    if (b == 0x80 || b == 0xFF)
        return cp == gbk && b == 0x80 ? 1 : 0; // the euro sign of code page 936
    if (left < 2)
        return -1;
    if (cp == gb18030 && in[1] >= 0x30 && in[1] <= 0x39) {
        if (left < 4)
            return -1;
        return in[2] >= 0x81 && in[2] <= 0xFE && in[3] >= 0x30 && in[3] <= 0x39 ? 4 : 0;
    }
    return (in[1] >= 0x40 && in[1] <= 0x7E) || (in[1] >= 0x80 && in[1] <= 0xFE) ? 2 : 0;
}

} // namespace

// A system without code page 54936 (Wine) reads and writes GB18030 through code page 936,
// which holds its one- and two-byte characters, and computes the four-byte sequences of the
// characters beyond U+FFFF. The four-byte sequences of the rest of the BMP need GB18030's
// range table and are refused there.
namespace {

bool haveGb18030()
{
    static const bool have = IsValidCodePage(gb18030);
    return have;
}

bool supplementary(unsigned cp, const unsigned char *in, int n, wchar_t *wide, int *w)
{
    if (cp != gb18030 || n != 4 || in[0] < 0x90 || haveGb18030())
        return false;
    const uint32_t linear =
        (((in[0] - 0x90) * 10 + (in[1] - 0x30)) * 126 + (in[2] - 0x81)) * 10 + (in[3] - 0x30);
    const uint32_t code = 0x10000 + linear;
    if (code > 0x10FFFF)
        return false;
    wide[0] = wchar_t(0xD800 + ((code - 0x10000) >> 10));
    wide[1] = wchar_t(0xDC00 + ((code - 0x10000) & 0x3FF));
    *w = 2;
    return true;
}

int encodeSupplementary(const wchar_t *wide, int w, char *bytes)
{
    if (w != 2 || wide[0] < 0xD800 || wide[0] > 0xDBFF)
        return 0;
    uint32_t linear = ((uint32_t(wide[0]) - 0xD800) << 10) + (uint32_t(wide[1]) - 0xDC00);
    bytes[3] = char(0x30 + linear % 10);
    linear /= 10;
    bytes[2] = char(0x81 + linear % 126);
    linear /= 126;
    bytes[1] = char(0x30 + linear % 10);
    bytes[0] = char(0x90 + linear / 10);
    return 4;
}

} // namespace

iconv_t iconv_open(const char *tocode, const char *fromcode)
{
    const unsigned to = codePage(tocode);
    const unsigned from = codePage(fromcode);
    if (!to || !from) {
        errno = EINVAL;
        return reinterpret_cast<iconv_t>(-1);
    }
    return new vododa_iconv{from, to};
}

int iconv_close(iconv_t cd)
{
    delete cd;
    return 0;
}

size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft)
{
    if (!inbuf || !*inbuf)
        return 0; // no shift state to reset
    while (*inbytesleft > 0) {
        const auto *in = reinterpret_cast<const unsigned char *>(*inbuf);
        // ASCII is the same bytes in all three encodings: a run of it is copied as it is (a
        // file of megabytes is not sent through the system's converters one byte at a time).
        size_t ascii = 0;
        while (ascii < *inbytesleft && ascii < *outbytesleft && in[ascii] < 0x80)
            ++ascii;
        if (ascii > 0) {
            std::memcpy(*outbuf, in, ascii);
            *outbuf += ascii;
            *outbytesleft -= ascii;
            *inbuf += ascii;
            *inbytesleft -= ascii;
            continue;
        }
        const int n = charLength(cd->from, in, *inbytesleft);
        if (n <= 0) {
            errno = n < 0 ? EINVAL : EILSEQ;
            return size_t(-1);
        }
        wchar_t wide[4];
        int w = 0;
        if (!supplementary(cd->from, in, n, wide, &w)) {
            const unsigned from = cd->from == gb18030 && !haveGb18030() ? gbk : cd->from;
            if (from != cd->from && n == 1 && in[0] == 0x80) {
                w = 0; // GB18030 has no 0x80
            } else if (from != cd->from && n == 2 && in[0] == 0xA2 && in[1] == 0xE3) {
                wide[0] = 0x20AC; // its euro sign
                w = 1;
            } else
                w = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, *inbuf, n, wide, 4);
        }
        if (w <= 0) {
            errno = EILSEQ;
            return size_t(-1);
        }
        char bytes[8];
        BOOL defaulted = FALSE;
        const bool fallback = cd->to == gb18030 && !haveGb18030();
        const unsigned to = fallback ? gbk : cd->to;
        // Code page 936 cannot hold every character: a stand-in ("?") is refused instead.
        const bool check = to == gbk;
        int b = 0;
        if (fallback && (b = encodeSupplementary(wide, w, bytes)) > 0) {
        } else if (fallback && w == 1 && wide[0] == 0x20AC) {
            bytes[0] = char(0xA2); // the euro sign is A2E3 in GB18030, 0x80 only in GBK
            bytes[1] = char(0xE3);
            b = 2;
        } else {
            b = WideCharToMultiByte(to, check ? WC_NO_BEST_FIT_CHARS : 0, wide, w, bytes,
                                    sizeof bytes, nullptr, check ? &defaulted : nullptr);
        }
        if (b <= 0 || defaulted) {
            errno = EILSEQ;
            return size_t(-1);
        }
        if (size_t(b) > *outbytesleft) {
            errno = E2BIG;
            return size_t(-1);
        }
        std::memcpy(*outbuf, bytes, size_t(b));
        *outbuf += b;
        *outbytesleft -= size_t(b);
        *inbuf += n;
        *inbytesleft -= size_t(n);
    }
    return 0;
}
