// A COM interface pointer held for one scope: released when the holder goes.
#pragma once

namespace vododa {

template <typename T> struct Com {
    T *p = nullptr;
    Com() = default;
    Com(const Com &) = delete;
    Com &operator=(const Com &) = delete;
    ~Com()
    {
        if (p)
            p->Release();
    }
    T *operator->() const { return p; }
};

} // namespace vododa
