// A digest of a stream of bytes, kept beside a copy to check what the device really
// holds afterwards: XXH3 with 128 bits from Debian's libxxhash, about 10 GB/s on one
// core, so that it costs a copy next to nothing. It finds damaged or differing
// content; it is not meant to withstand content forged to match.
#pragma once

#include <QtGlobal>

#include <cstddef>

struct XXH3_state_s;

class ContentDigest
{
public:
    struct Value
    {
        quint64 high = 0;
        quint64 low = 0;
        bool operator==(const Value &) const = default;
    };

    ContentDigest();
    ~ContentDigest();
    ContentDigest(const ContentDigest &) = delete;
    ContentDigest &operator=(const ContentDigest &) = delete;

    void reset();
    void add(const void *data, size_t size);
    Value value() const;

private:
    XXH3_state_s *m_state;
};
