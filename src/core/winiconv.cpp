#include <iconv.h>

#include <windows.h>

#include <cerrno>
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
        const int n = charLength(cd->from, in, *inbytesleft);
        if (n <= 0) {
            errno = n < 0 ? EINVAL : EILSEQ;
            return size_t(-1);
        }
        wchar_t wide[4];
        const int w = MultiByteToWideChar(cd->from, MB_ERR_INVALID_CHARS, *inbuf, n, wide, 4);
        if (w <= 0) {
            errno = EILSEQ;
            return size_t(-1);
        }
        char bytes[8];
        BOOL defaulted = FALSE;
        // Code page 936 cannot hold every character: a stand-in ("?") is refused instead.
        const bool check = cd->to == gbk;
        const int b = WideCharToMultiByte(cd->to, check ? WC_NO_BEST_FIT_CHARS : 0, wide, w, bytes,
                                          sizeof bytes, nullptr, check ? &defaulted : nullptr);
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
