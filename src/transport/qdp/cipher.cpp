#include "transport/qdp/cipher.h"

#include "core/status.h"

#include <cstring>

namespace {

constexpr uint8_t RECORD_TYPE[] = {0x17, 0xFE, 0xFD};
constexpr size_t LENGTH_BIAS = 45;
constexpr size_t KEY_MATERIAL_SIZE = 32;

constexpr uint64_t COUNTER_END = uint64_t{1} << 48;
constexpr uint64_t HOST_HALF = COUNTER_END / 2;

bool in_half_of(PeerRole role, uint64_t counter)
{
    return role == PeerRole::Host ? counter > HOST_HALF && counter < COUNTER_END : counter <= HOST_HALF;
}

} // namespace

int32_t QdpCipher::init(const char *key, PeerRole role)
{
    std::array<uint8_t, KEY_MATERIAL_SIZE> material;
    if (strlen(key) != 2 * material.size() || !TSQ_HexToBytes(key, material.data(), material.size()))
        return MORVEK_ERR_QDP_KEY;

    ByteReader in{material};
    const Bytes aes_key = in.bytes(TSQ_AESGCM_KEY_SIZE);
    in.copy_to(salt_);
    role_ = role;
    counter_ = role == PeerRole::Host ? HOST_HALF : 0;

    const auto create = [&](AesGcm &aes) {
        aes.reset(TSQ_AESGCMCreate(aes_key.data()));
        return aes != nullptr;
    };
    return create(opener_) && std::ranges::all_of(sealers_, create) ? MORVEK_OK : MORVEK_ERR_QDP_CIPHER;
}

int32_t QdpCipher::seal(size_t lane, Bytes plaintext, QdpRecordBuffer &buffer, Bytes &record)
{
    const uint64_t counter = ++counter_;
    if (!in_half_of(role_, counter))
        return MORVEK_ERR_QDP_EXHAUSTED;

    ByteWriter out{buffer};
    out.bytes(RECORD_TYPE);
    out.u64be(counter);
    out.u16be(static_cast<uint16_t>(plaintext.size() + LENGTH_BIAS));
    const MutableBytes tag = out.reserve(TSQ_AESGCM_TAG_SIZE);
    const MutableBytes ciphertext = out.reserve(plaintext.size());
    if (!out.ok())
        return MORVEK_ERR_QDP_RECORD_SIZE;

    if (!TSQ_AESGCMEncrypt(sealers_[lane], nonce(counter).data(), plaintext.data(), plaintext.size(), tag.data(),
                           ciphertext.data()))
        return MORVEK_ERR_QDP_ENCRYPT;
    record = out.written();
    return MORVEK_OK;
}

int32_t QdpCipher::open(Bytes record, QdpRecordBuffer &buffer, Bytes &plaintext)
{
    ByteReader in{record};
    in.skip(sizeof RECORD_TYPE);
    const uint64_t counter = in.u64be();
    in.skip(sizeof(uint16_t));
    const Bytes tag = in.bytes(TSQ_AESGCM_TAG_SIZE);
    const Bytes ciphertext = in.rest();
    if (!in.ok() || ciphertext.size() > buffer.size())
        return MORVEK_ERR_QDP_RECORD_SIZE;

    // No peer counts this far, and taking it would place the peer in a half that it does not use.
    if (counter >= COUNTER_END)
        return MORVEK_ERR_QDP_EXHAUSTED;

    // A peer that keeps to its own half shows that a record from ours is one of our own, sent back at us.
    const bool own_half = in_half_of(role_, counter);
    if (own_half && peer_in_other_half_)
        return MORVEK_ERR_QDP_INVALID;

    if (!TSQ_AESGCMDecrypt(opener_, nonce(counter).data(), ciphertext.data(), ciphertext.size(), tag.data(),
                           buffer.data()))
        return MORVEK_ERR_QDP_DECRYPT;
    peer_in_other_half_ |= !own_half;
    plaintext = Bytes{buffer}.first(ciphertext.size());
    return MORVEK_OK;
}

QdpCipher::Nonce QdpCipher::nonce(uint64_t counter) const
{
    Nonce nonce;
    ByteWriter out{nonce};
    out.bytes(salt_);
    out.u64be(counter);
    return nonce;
}
