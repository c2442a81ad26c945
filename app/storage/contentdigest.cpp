/*
 * Keeps one heap-allocated XXH3 state that takes bytes in blocks of any size and yields their
 * 128-bit digest.
 */
#include "contentdigest.h"

#include <xxhash.h>

#include <new>

ContentDigest::ContentDigest()
    : m_state(XXH3_createState())
{
    if (!m_state)
        throw std::bad_alloc();
    // A newly created state is not ready for hashing until it has been reset.
    reset();
}

ContentDigest::~ContentDigest()
{
    XXH3_freeState(m_state);
}

void ContentDigest::reset()
{
    XXH3_128bits_reset(m_state);
}

void ContentDigest::add(const void *data, size_t size)
{
    XXH3_128bits_update(m_state, data, size);
}

ContentDigest::Value ContentDigest::value() const
{
    const XXH128_hash_t hash = XXH3_128bits_digest(m_state);
    return {hash.high64, hash.low64};
}
