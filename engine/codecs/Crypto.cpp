/*
 * Describes how a ZIP entry is encrypted and carries out ZipCrypto and WinZip AES on its data.
 * DescribeCipher turns header fields into a TEntryCipher, whose sizes split the stored bytes into
 * header, payload and trailer. TDecryptingReader keeps the header, asks OpenDecrypter for a
 * decrypter per password and feeds it the payload in order. The encrypters build their header on
 * construction, before the first block. Both ciphers carry running state from block to block, so
 * blocks must neither be skipped nor repeated. Buffers that held passwords or keys are wiped with
 * OPENSSL_cleanse.
 */
#include "engine/codecs/Crypto.h"

#include "engine/format/Records.h"
#include "engine/io/Streams.h"

#include <cstring>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

// ---- TPassword

TPassword::TPassword(std::string_view Text)
    : FBytes(Text.begin(), Text.end())
{}

TPassword::TPassword(const TPassword &Other)
    : FBytes(Other.FBytes)
{}

TPassword::TPassword(TPassword &&Other) noexcept
    : FBytes(std::move(Other.FBytes))
{
    // A moved-from vector is only promised to be valid, so this makes Other empty for certain.
    Other.FBytes.clear();
}

TPassword &TPassword::operator=(const TPassword &Other)
{
    if (this != &Other) {
        // Wiping comes before the assignment, which may reallocate and release the old buffer with
        // its bytes still in it. The self-assignment test keeps this from erasing the password
        // being copied.
        Clear();
        FBytes = Other.FBytes;
    }
    return *this;
}

TPassword &TPassword::operator=(TPassword &&Other) noexcept
{
    if (this != &Other) {
        Clear();
        // Other is left with the buffer just wiped, so it ends up empty and the old password is
        // not passed on to it.
        FBytes.swap(Other.FBytes);
    }
    return *this;
}

TPassword::~TPassword()
{
    Clear();
}

void TPassword::Clear()
{
    // The whole buffer goes, not just the bytes in use: a shorter password assigned earlier
    // may have left the end of a longer one behind.
    if (FBytes.capacity() != 0) {
        // Growing to the capacity never reallocates, so the wipe reaches the very buffer that held
        // the password.
        FBytes.resize(FBytes.capacity());
        OPENSSL_cleanse(FBytes.data(), FBytes.size());
    }
    FBytes.clear();
}

void RandomBytes(unsigned char *Data, std::size_t Size)
{
    // RAND_bytes reports success with 1 alone; 0 and -1 both count as failure. A size of 0 asks
    // for nothing and succeeds.
    if (Size != 0 && RAND_bytes(Data, static_cast<int>(Size)) != 1)
        throw EZipError(ecNoRandomBytes);
}

// ---- The AES extra field and an entry's cipher

std::size_t AesKeyLength(TAesStrength Strength)
{
    // The strength codes 1 to 3 step by 8 bytes: as256 is 3, giving 8 + 24 = 32.
    return 8 + 8 * static_cast<std::size_t>(Strength);
}

std::size_t AesSaltLength(TAesStrength Strength)
{
    return AesKeyLength(Strength) / 2;
}

// The seven bytes are the version (2, little-endian), the letters AE, the strength (1) and the
// real compression method (2, little-endian). The size is checked first because the later reads
// rely on it.
TAesExtra ParseAesExtra(const std::string &Data)
{
    if (Data.size() != 7)
        throw EZipError({.Code = ecAesExtraSize, .Number = static_cast<std::int64_t>(Data.size())});
    const auto *p = reinterpret_cast<const unsigned char *>(Data.data());
    const auto version = ReadLE(p, 2);
    if (version != avAE1 && version != avAE2)
        throw EZipError({.Code = ecAesExtraVersion, .Number = static_cast<std::int64_t>(version)});
    if (p[2] != 'A' || p[3] != 'E')
        throw EZipError(ecAesExtraVendor);
    if (p[4] < as128 || p[4] > as256)
        throw EZipError({.Code = ecAesExtraStrength, .Number = p[4]});
    TAesExtra extra;
    extra.Version = static_cast<TAesVersion>(version);
    extra.Strength = static_cast<TAesStrength>(p[4]);
    extra.RealMethod = static_cast<std::uint16_t>(ReadLE(p + 5, 2));
    // The method behind the encryption must name a compression; 99 would only point back to this
    // same field.
    if (extra.RealMethod == kAesMethod)
        throw EZipError(ecAesTwice);
    return extra;
}

std::string AesExtraField(const TAesExtra &Extra)
{
    // Eleven bytes: tag and length take four, the data seven. The tag 0x9901 is stored low byte
    // first as 01 99, and real method 8 as 08 00. ParseAesExtra reads back what follows the first
    // four.
    const unsigned char bytes[] = {kAesExtraTag & 0xFF,
                                   kAesExtraTag >> 8,
                                   7,
                                   0,
                                   Extra.Version,
                                   0,
                                   'A',
                                   'E',
                                   Extra.Strength,
                                   static_cast<unsigned char>(Extra.RealMethod & 0xFF),
                                   static_cast<unsigned char>(Extra.RealMethod >> 8)};
    return {reinterpret_cast<const char *>(bytes), sizeof bytes};
}

std::size_t TEntryCipher::HeaderSize() const
{
    switch (Kind) {
    case ekZipCrypto:
        return kZipCryptoHeaderSize;
    case ekAes:
        return AesSaltLength(Aes.Strength) + kAesVerifierSize;
    default:
        return 0;
    }
}

std::size_t TEntryCipher::TrailerSize() const
{
    return Kind == ekAes ? kAesMacSize : 0;
}

// For AES-256 the overhead is 16 + 2 + 10 = 28 bytes: a stored size of 128 leaves 100, 28 leaves
// an empty payload, and 27 throws. The test must precede the subtraction, which would wrap around
// in unsigned arithmetic.
std::uint64_t TEntryCipher::PayloadSize(std::uint64_t StoredSize) const
{
    const std::uint64_t overhead = HeaderSize() + TrailerSize();
    if (StoredSize < overhead)
        throw EZipError({.Code = ecEncryptedTooShort,
                         .Number = static_cast<std::int64_t>(StoredSize),
                         .Needed = static_cast<std::int64_t>(overhead)});
    return StoredSize - overhead;
}

std::uint8_t ZipCryptoCheckByte(std::uint16_t Flags, std::uint32_t Crc32, std::uint32_t DosDateTime)
{
    // The DOS time is the low half of DosDateTime, so 0x5A216C30 gives 0x6C with bit 3 set.
    // Without it, a CRC of 0xCBF43926 gives 0xCB.
    return static_cast<std::uint8_t>((Flags & 8) ? (DosDateTime >> 8) & 0xFF : Crc32 >> 24);
}

namespace {

// Whether Tag is present in an extra field at all (a field of length 0 included), and its data.
bool LookUpExtra(const std::string &Extra, std::uint16_t Tag, std::string &Data)
{
    std::size_t pos = 0;
    // Each field is a 2-byte tag, a 2-byte length and the data; fewer than four bytes left cannot
    // hold another. The first field with the tag wins.
    while (pos + 4 <= Extra.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(Extra.data() + pos);
        const auto size = static_cast<std::size_t>(ReadLE(p + 2, 2));
        if (ReadLE(p, 2) == Tag) {
            // A field cut short by the end of the extra data keeps what there is, so that
            // its parser reports the length.
            Data = Extra.substr(pos + 4, size);
            return true;
        }
        // A length that runs past the end moves pos beyond it and ends the loop.
        pos += 4 + size;
    }
    return false;
}

} // namespace

TEntryCipher DescribeCipher(std::uint16_t Flags, std::uint16_t Method,
                            const std::string &ExtraField, std::uint32_t Crc32,
                            std::uint32_t DosDateTime)
{
    TEntryCipher cipher;
    cipher.Method = Method;
    if (!(Flags & kEncryptedFlag)) {
        if (Method == kAesMethod)
            throw EZipError(ecAesWithoutFlag);
        return cipher;
    }
    // This comes before the method is looked at, since strong encryption is refused whatever the
    // method says.
    if (Flags & kStrongEncryptionFlag)
        throw EZipError(ecStrongEncryption);
    if (Method != kAesMethod) {
        cipher.Kind = ekZipCrypto;
        cipher.CheckByte = ZipCryptoCheckByte(Flags, Crc32, DosDateTime);
        return cipher;
    }
    std::string data;
    if (!LookUpExtra(ExtraField, kAesExtraTag, data))
        throw EZipError(ecAesWithoutExtra);
    cipher.Kind = ekAes;
    cipher.Aes = ParseAesExtra(data);
    // The header says 99 here; callers need the method that decompresses the decrypted data.
    cipher.Method = cipher.Aes.RealMethod;
    return cipher;
}

// Each call builds a new decrypter, because checking a password already advances the ZipCrypto
// keys. A failed check returns null so that another password can be tried; an entry without
// encryption throws.
std::unique_ptr<TEntryDecrypter>
OpenDecrypter(const TEntryCipher &Cipher, const TPassword &Password, const unsigned char *Header)
{
    switch (Cipher.Kind) {
    case ekZipCrypto: {
        auto decrypter = std::make_unique<TZipCryptoDecrypter>(Password, Header);
        if (!decrypter->PasswordMatches(Cipher.CheckByte))
            return nullptr;
        return decrypter;
    }
    case ekAes: {
        auto decrypter = std::make_unique<TAesDecrypter>(Password, Cipher.Aes.Strength, Header);
        if (!decrypter->PasswordMatches())
            return nullptr;
        return decrypter;
    }
    default:
        throw EZipError(ecNotEncrypted);
    }
}

TDecryptingReader::TDecryptingReader(TStream &Stream, std::int64_t DataStart,
                                     std::uint64_t StoredSize, const TEntryCipher &Cipher)
    : FStream(Stream)
    , FCipher(Cipher)
    , FPayloadStart(DataStart + static_cast<std::int64_t>(Cipher.HeaderSize()))
    , FPayload(Cipher.PayloadSize(StoredSize))
    , FHeader(Cipher.HeaderSize(), '\0')
{
    // The payload size was worked out in the initializers, so a stored size that is too small
    // throws before the stream is touched. The header is kept, letting SetPassword run repeatedly
    // without reading it again.
    FStream.Seek(DataStart);
    if (FStream.Read(FHeader.data(), static_cast<std::int64_t>(FHeader.size()))
        != static_cast<std::int64_t>(FHeader.size()))
        throw EZipError(ecCutInsideHeader);
}

bool TDecryptingReader::SetPassword(const TPassword &Password)
{
    FDecrypter =
        OpenDecrypter(FCipher, Password, reinterpret_cast<const unsigned char *>(FHeader.data()));
    // A new decrypter starts at the first payload byte, so reading must start there as well. After
    // a failed password FDecrypter is null and Read throws.
    FDone = 0;
    return FDecrypter != nullptr;
}

std::size_t TDecryptingReader::Read(unsigned char *Buffer, std::size_t Count)
{
    if (!FDecrypter)
        throw EZipError(ecNoPasswordSet);
    // Capping at Remaining keeps the trailer from being decrypted as data. The minimum is taken
    // unsigned, before the cast, so a huge Count cannot turn negative.
    const auto want = static_cast<std::int64_t>(std::min<std::uint64_t>(Count, Remaining()));
    if (want == 0)
        return 0;
    FStream.Seek(FPayloadStart + static_cast<std::int64_t>(FDone));
    const auto got =
        static_cast<std::size_t>(std::max<std::int64_t>(FStream.Read(Buffer, want), 0));
    // Only the bytes that arrived are decrypted and counted, which keeps the cipher's position
    // equal to FDone after a short read.
    FDecrypter->Decrypt(Buffer, got);
    FDone += got;
    return got;
}

bool TDecryptingReader::Authentic()
{
    // The authentication code covers the whole payload, so a partly read entry cannot be confirmed
    // and yields false.
    if (!FDecrypter || Remaining() != 0)
        return false;
    unsigned char trailer[kAesMacSize] = {};
    const auto size = static_cast<std::int64_t>(FCipher.TrailerSize());
    FStream.Seek(FPayloadStart + static_cast<std::int64_t>(FPayload));
    return FStream.Read(trailer, size) == size && FDecrypter->Authentic(trailer);
}

// ---- ZipCrypto

namespace {

// The table CRC-32 step without the inversions of a whole CRC, as the cipher uses it.
inline std::uint32_t CrcStep(std::uint32_t Crc, unsigned char Byte)
{
    static const z_crc_t *const table = get_crc_table();
    return static_cast<std::uint32_t>(table[(Crc ^ Byte) & 0xFF]) ^ (Crc >> 8);
}

} // namespace

TZipCryptoKeys::TZipCryptoKeys(const TPassword &Password)
    : FKeys{0x12345678, 0x23456789, 0x34567890}
{
    // Each password byte is mixed in as if it were plaintext; an empty password leaves the three
    // starting values.
    for (std::size_t i = 0; i < Password.Size(); ++i)
        Update(Password.Data()[i]);
}

TZipCryptoKeys::~TZipCryptoKeys()
{
    OPENSSL_cleanse(FKeys, sizeof FKeys);
}

// The order matters: each key is computed from the new value of the one before it. The
// multiplication wraps modulo 2^32 by design.
inline void TZipCryptoKeys::Update(unsigned char Plain)
{
    FKeys[0] = CrcStep(FKeys[0], Plain);
    FKeys[1] = (FKeys[1] + (FKeys[0] & 0xFF)) * 134775813u + 1;
    FKeys[2] = CrcStep(FKeys[2], static_cast<unsigned char>(FKeys[1] >> 24));
}

inline unsigned char TZipCryptoKeys::KeyByte() const
{
    // Only the low 16 bits of the third key count, so the product fits in 32 bits. With the
    // starting value 0x34567890, t is 0x7892, t ^ 1 is 0x7893 and the key byte is 0xAB.
    const std::uint32_t t = (FKeys[2] | 2) & 0xFFFF;
    return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
}

void TZipCryptoKeys::Decrypt(unsigned char *Data, std::size_t Size)
{
    for (std::size_t i = 0; i < Size; ++i) {
        Data[i] ^= KeyByte();
        // The keys advance on plaintext, which here exists only after the XOR.
        Update(Data[i]);
    }
}

void TZipCryptoKeys::Encrypt(unsigned char *Data, std::size_t Size)
{
    for (std::size_t i = 0; i < Size; ++i) {
        // The key byte is taken before Update changes the keys, and Update must see the plaintext
        // before the XOR replaces it.
        const unsigned char key = KeyByte();
        Update(Data[i]);
        Data[i] ^= key;
    }
}

TZipCryptoDecrypter::TZipCryptoDecrypter(const TPassword &Password, const unsigned char *Header)
    : FKeys(Password)
{
    // Decryption works in place, so a copy spares the caller's header for the next password.
    // Running all twelve bytes through also brings the keys to where the entry's data begin.
    unsigned char header[kZipCryptoHeaderSize];
    std::memcpy(header, Header, sizeof header);
    FKeys.Decrypt(header, sizeof header);
    FCheck = header[kZipCryptoHeaderSize - 1];
}

TZipCryptoEncrypter::TZipCryptoEncrypter(const TPassword &Password, std::uint8_t CheckByte)
    : FKeys(Password)
    , FHeader(kZipCryptoHeaderSize, '\0')
{
    auto *header = reinterpret_cast<unsigned char *>(FHeader.data());
    RandomBytes(header, kZipCryptoHeaderSize - 1);
    header[kZipCryptoHeaderSize - 1] = CheckByte;
    // Encrypting the header leaves the keys advanced past it, ready for the first data block.
    FKeys.Encrypt(header, kZipCryptoHeaderSize);
}

// ---- WinZip AES

namespace {

// Plain ECB is enough, as TAesCtr encrypts counter blocks with it and makes the key stream itself.
// OpenSSL's own CTR mode counts big-endian, which does not match WinZip's layout.
const EVP_CIPHER *AesEcb(std::size_t KeyLength)
{
    switch (KeyLength) {
    case 16:
        return EVP_aes_128_ecb();
    case 24:
        return EVP_aes_192_ecb();
    default:
        return EVP_aes_256_ecb();
    }
}

} // namespace

TAesCtr::TAesCtr(const unsigned char *Key, std::size_t KeyLength)
    : FContext(EVP_CIPHER_CTX_new())
{
    if (!FContext || EVP_EncryptInit_ex(FContext, AesEcb(KeyLength), nullptr, Key, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(FContext, 0) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here;
        // OpenSSL accepts null.
        EVP_CIPHER_CTX_free(FContext);
        throw EZipError(ecAesInit);
    }
}

TAesCtr::~TAesCtr()
{
    EVP_CIPHER_CTX_free(FContext); // clears the key schedule
    // The leftover key stream would reveal data when XORed with the encrypted bytes, so it is
    // wiped too.
    OPENSSL_cleanse(FStream.data(), FStream.size());
}

void TAesCtr::Refill()
{
    // A batch of counter blocks goes through AES in one call.
    for (std::size_t block = 0; block < FStream.size(); block += 16) {
        // The counter counts from 1, carrying through its low eight bytes only.
        for (std::size_t i = 0; i < 8 && ++FCounter[i] == 0; ++i) {
        }
        // The increment comes first, so block one is 01 00 00 and so on, and block 256, the last
        // of the first batch, is 00 01 00. FCounter lives on between refills, so no block repeats.
        std::memcpy(FStream.data() + block, FCounter.data(), 16);
    }
    int produced = 0;
    if (EVP_EncryptUpdate(FContext, FStream.data(), &produced, FStream.data(),
                          static_cast<int>(FStream.size()))
            != 1
        || produced != static_cast<int>(FStream.size()))
        throw EZipError(ecAesFailed);
    FUsed = 0;
    FAvailable = FStream.size();
}

void TAesCtr::Apply(unsigned char *Data, std::size_t Size)
{
    // Unused key stream carries over between calls, so block sizes do not affect the result: after
    // a call of 10 bytes the next starts at key byte 10. A first call of 5000 bytes refills twice,
    // using 4096 bytes and then 904.
    while (Size > 0) {
        if (FUsed == FAvailable)
            Refill();
        const std::size_t n = std::min(Size, FAvailable - FUsed);
        const unsigned char *key = FStream.data() + FUsed;
        for (std::size_t i = 0; i < n; ++i)
            Data[i] ^= key[i];
        FUsed += n;
        Data += n;
        Size -= n;
    }
}

TAesMac::TAesMac(const unsigned char *Key, std::size_t KeyLength)
{
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    FContext = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac); // the context keeps its own reference
    char digest[] = "SHA1";
    // A length of 0 makes OpenSSL measure the string itself.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!FContext || EVP_MAC_init(FContext, Key, KeyLength, params) != 1) {
        EVP_MAC_CTX_free(FContext);
        throw EZipError(ecHmacInit);
    }
}

TAesMac::~TAesMac()
{
    EVP_MAC_CTX_free(FContext);
}

void TAesMac::Update(const unsigned char *Data, std::size_t Size)
{
    if (Size != 0 && EVP_MAC_update(FContext, Data, Size) != 1)
        throw EZipError(ecHmacFailed);
}

std::array<unsigned char, kAesMacSize> TAesMac::Final()
{
    unsigned char full[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    if (EVP_MAC_final(FContext, full, &length, sizeof full) != 1 || length < kAesMacSize)
        throw EZipError(ecHmacFailed);
    std::array<unsigned char, kAesMacSize> code;
    // HMAC-SHA1 yields 20 bytes; the format stores the first 10.
    std::memcpy(code.data(), full, code.size());
    return code;
}

TAesKeys::TAesKeys(const TPassword &Password, TAesStrength Strength, const unsigned char *Salt)
    : KeyLength(AesKeyLength(Strength))
{
    // An empty password still needs a valid pointer.
    static const char kNothing = 0;
    const char *password =
        Password.Empty() ? &kNothing : reinterpret_cast<const char *>(Password.Data());
    // One derivation gives all three parts in a row. For AES-256 that is 66 bytes, filling
    // Derived: cipher key at 0, MAC key at 32, verifier at 64. AES-128 uses 34, with the verifier
    // at 32.
    if (PKCS5_PBKDF2_HMAC(password, static_cast<int>(Password.Size()), Salt,
                          static_cast<int>(AesSaltLength(Strength)), 1000, EVP_sha1(),
                          static_cast<int>(2 * KeyLength + kAesVerifierSize), Derived)
        != 1)
        throw EZipError(ecKeyDerivation);
}

TAesKeys::~TAesKeys()
{
    OPENSSL_cleanse(Derived, sizeof Derived);
}

// FKeys must be declared first, as the other members are initialized from it. A wrong password
// matches the two-byte verifier about once in 65,536 times; the authentication code then exposes
// it.
TAesDecrypter::TAesDecrypter(const TPassword &Password, TAesStrength Strength,
                             const unsigned char *Header)
    : FKeys(Password, Strength, Header)
    , FMatches(CRYPTO_memcmp(FKeys.Verifier(), Header + AesSaltLength(Strength), kAesVerifierSize)
               == 0)
    , FCtr(FKeys.CipherKey(), FKeys.KeyLength)
    , FMac(FKeys.MacKey(), FKeys.KeyLength)
{}

void TAesDecrypter::Decrypt(unsigned char *Data, std::size_t Size)
{
    FMac.Update(Data, Size); // the code covers the encrypted bytes
    FCtr.Apply(Data, Size);
}

bool TAesDecrypter::Authentic(const unsigned char *Trailer)
{
    const auto code = FMac.Final();
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    return CRYPTO_memcmp(code.data(), Trailer, code.size()) == 0;
}

TAesEncrypter::TAesEncrypter(const TPassword &Password, TAesStrength Strength)
    : FHeader(AesSaltLength(Strength) + kAesVerifierSize, '\0')
{
    auto *header = reinterpret_cast<unsigned char *>(FHeader.data());
    const std::size_t saltLength = AesSaltLength(Strength);
    // The salt must exist before the keys can be derived from it, which is why the keys, cipher
    // and MAC are built here and held by pointer.
    RandomBytes(header, saltLength);
    FKeys = std::make_unique<TAesKeys>(Password, Strength, header);
    std::memcpy(header + saltLength, FKeys->Verifier(), kAesVerifierSize);
    FCtr = std::make_unique<TAesCtr>(FKeys->CipherKey(), FKeys->KeyLength);
    FMac = std::make_unique<TAesMac>(FKeys->MacKey(), FKeys->KeyLength);
}

void TAesEncrypter::Encrypt(unsigned char *Data, std::size_t Size)
{
    // Encryption goes first because the MAC covers the encrypted bytes, the reverse of the order
    // in TAesDecrypter::Decrypt.
    FCtr->Apply(Data, Size);
    FMac->Update(Data, Size);
}

std::string TAesEncrypter::Trailer()
{
    // This finishes the MAC, so it belongs after the last Encrypt.
    const auto code = FMac->Final();
    return {reinterpret_cast<const char *>(code.data()), code.size()};
}
