// Entry encryption: passwords, traditional PKWARE encryption (ZipCrypto) and WinZip AES.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStream;
struct evp_cipher_ctx_st; // OpenSSL's EVP_CIPHER_CTX
struct evp_mac_ctx_st;    // and EVP_MAC_CTX

// A password held only in memory, wiped when it goes. It has no stream operator on purpose:
// a password is never printed or logged.
class TPassword
{
public:
    TPassword() = default;
    explicit TPassword(std::string_view Text);
    TPassword(const TPassword &Other);
    TPassword(TPassword &&Other) noexcept;
    TPassword &operator=(const TPassword &Other);
    TPassword &operator=(TPassword &&Other) noexcept;
    ~TPassword();

    const unsigned char *Data() const { return FBytes.data(); }
    std::size_t Size() const { return FBytes.size(); }
    bool Empty() const { return FBytes.empty(); }
    void Clear();

private:
    std::vector<unsigned char> FBytes;
};

constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kStrongEncryptionFlag = 0x0040;
constexpr std::uint16_t kAesMethod = 99;
constexpr std::uint16_t kAesExtraTag = 0x9901;
constexpr std::size_t kZipCryptoHeaderSize = 12;
constexpr std::size_t kAesVerifierSize = 2;
constexpr std::size_t kAesMacSize = 10;

enum TAesStrength : std::uint8_t { as128 = 1, as192 = 2, as256 = 3 };
enum TAesVersion : std::uint8_t { avAE1 = 1, avAE2 = 2 };

std::size_t AesKeyLength(TAesStrength Strength);  // 16, 24, 32
std::size_t AesSaltLength(TAesStrength Strength); // 8, 12, 16

// The data of a WinZip AES extra field (0x9901).
struct TAesExtra
{
    TAesVersion Version = avAE2;
    TAesStrength Strength = as256;
    std::uint16_t RealMethod = 0; // the compression method of the decrypted data
};

// Parses the field's data (without its tag and length); throws EZipError naming what is wrong.
TAesExtra ParseAesExtra(const std::string &Data);
// The whole field, tag and length included, ready for a header's extra field.
std::string AesExtraField(const TAesExtra &Extra);

enum TEncryptionKind : std::uint8_t { ekNone, ekZipCrypto, ekAes };

// What an entry's header says about its encryption.
struct TEntryCipher
{
    TEncryptionKind Kind = ekNone;
    std::uint16_t Method = 0;   // the compression method behind the encryption
    std::uint8_t CheckByte = 0; // ZipCrypto: the byte its header must decrypt to last
    TAesExtra Aes;              // AES only
    // AE-2 leaves the CRC at 0 and relies on the authentication code alone.
    bool CrcChecked() const { return Kind != ekAes || Aes.Version == avAE1; }
    // Bytes in front of the compressed data (ZipCrypto's header, AES's salt and verifier) and
    // behind it (AES's authentication code).
    std::size_t HeaderSize() const;
    std::size_t TrailerSize() const;
    // The compressed data between them. Throws EZipError when the stored size cannot even hold
    // the header and trailer.
    std::uint64_t PayloadSize(std::uint64_t StoredSize) const;
};

// The check byte of a ZipCrypto header: the CRC's high byte, or, for an entry written with a
// data descriptor (bit 3) whose CRC was not known yet, the high byte of the DOS time.
std::uint8_t ZipCryptoCheckByte(std::uint16_t Flags, std::uint32_t Crc32,
                                std::uint32_t DosDateTime);

// Reads the encryption of an entry from its flags, method and extra field, with the CRC and
// DOS date-time that give ZipCrypto's check byte (unzip takes them from the local header).
// Throws EZipError for strong encryption and for method 99 without a sound AES extra field.
TEntryCipher DescribeCipher(std::uint16_t Flags, std::uint16_t Method,
                            const std::string &ExtraField, std::uint32_t Crc32,
                            std::uint32_t DosDateTime);

// Reading an encrypted entry: DescribeCipher; the HeaderSize() bytes at the start of its data
// go to OpenDecrypter, once per password tried; the next PayloadSize() bytes are read in blocks,
// decrypted in place and handed to the decompressor; the TrailerSize() bytes behind them go to
// Authentic. Writing one: Header(), the compressor's output encrypted block by block, Trailer();
// the stored compressed size counts all three.

// Decrypts one entry's compressed data in blocks of any size, in order, in place.
class TEntryDecrypter
{
public:
    virtual ~TEntryDecrypter() = default;
    virtual void Decrypt(unsigned char *Data, std::size_t Size) = 0;
    // After the last block: whether the trailer (TrailerSize() bytes) proves the data unchanged.
    // Always true for ZipCrypto, whose data only the CRC checks.
    virtual bool Authentic(const unsigned char *Trailer) = 0;
};

// Encrypts one entry's compressed data: Header() goes first, then the blocks, encrypted in
// place in order, then Trailer().
class TEntryEncrypter
{
public:
    virtual ~TEntryEncrypter() = default;
    virtual const std::string &Header() const = 0;
    virtual void Encrypt(unsigned char *Data, std::size_t Size) = 0;
    virtual std::string Trailer() = 0;
};

// Null when the password fails the entry's check (ZipCrypto's check byte, AES's verifier);
// Header holds Cipher.HeaderSize() bytes. A wrong password passes ZipCrypto's one-byte check
// once in 256 times; the CRC then catches it.
std::unique_ptr<TEntryDecrypter>
OpenDecrypter(const TEntryCipher &Cipher, const TPassword &Password, const unsigned char *Header);

// The encrypted data of one entry in an archive, read back decrypted in blocks: what the
// extraction puts in front of the decompressor in place of its own reads.
class TDecryptingReader
{
public:
    // DataStart and StoredSize: where the entry's data start and the compressed size the
    // archive gives. Reads the encryption header at once; throws EZipError when the size
    // cannot hold it or the stream ends inside it.
    TDecryptingReader(TStream &Stream, std::int64_t DataStart, std::uint64_t StoredSize,
                      const TEntryCipher &Cipher);
    // Whether Password passes the entry's check; Read gives data only after one that does.
    bool SetPassword(const TPassword &Password);
    // Reads and decrypts up to Count bytes of the compressed data; fewer only at their end or
    // where the stream ends early. Seeks on its own, so the stream may be used in between.
    std::size_t Read(unsigned char *Buffer, std::size_t Count);
    std::uint64_t Remaining() const { return FPayload - FDone; }
    // After the data: whether the trailer is there and proves them unchanged.
    bool Authentic();

private:
    TStream &FStream;
    TEntryCipher FCipher;
    std::int64_t FPayloadStart;
    std::uint64_t FPayload, FDone = 0;
    std::string FHeader;
    std::unique_ptr<TEntryDecrypter> FDecrypter;
};

// The ZipCrypto cipher itself: its three keys, set from a password.
class TZipCryptoKeys
{
public:
    explicit TZipCryptoKeys(const TPassword &Password);
    ~TZipCryptoKeys();
    TZipCryptoKeys(const TZipCryptoKeys &) = delete;
    TZipCryptoKeys &operator=(const TZipCryptoKeys &) = delete;

    void Decrypt(unsigned char *Data, std::size_t Size);
    void Encrypt(unsigned char *Data, std::size_t Size);

private:
    void Update(unsigned char Plain);
    unsigned char KeyByte() const;
    std::uint32_t FKeys[3];
};

class TZipCryptoDecrypter : public TEntryDecrypter
{
public:
    TZipCryptoDecrypter(const TPassword &Password, const unsigned char *Header);
    bool PasswordMatches(std::uint8_t CheckByte) const { return FCheck == CheckByte; }
    void Decrypt(unsigned char *Data, std::size_t Size) override { FKeys.Decrypt(Data, Size); }
    bool Authentic(const unsigned char *) override { return true; }

private:
    TZipCryptoKeys FKeys;
    std::uint8_t FCheck;
};

class TZipCryptoEncrypter : public TEntryEncrypter
{
public:
    // The header is eleven random bytes and CheckByte (see ZipCryptoCheckByte).
    TZipCryptoEncrypter(const TPassword &Password, std::uint8_t CheckByte);
    const std::string &Header() const override { return FHeader; }
    void Encrypt(unsigned char *Data, std::size_t Size) override { FKeys.Encrypt(Data, Size); }
    std::string Trailer() override { return {}; }

private:
    TZipCryptoKeys FKeys;
    std::string FHeader;
};

// AES in the counter layout WinZip defines: the counter is a little-endian number starting at
// 1, encrypted with AES as a 16-byte block to give each 16 bytes of key stream.
class TAesCtr
{
public:
    TAesCtr(const unsigned char *Key, std::size_t KeyLength);
    ~TAesCtr();
    TAesCtr(const TAesCtr &) = delete;
    TAesCtr &operator=(const TAesCtr &) = delete;
    // Encrypting and decrypting are the same: the data are XORed with the key stream.
    void Apply(unsigned char *Data, std::size_t Size);

private:
    void Refill();
    struct evp_cipher_ctx_st *FContext = nullptr;
    std::array<unsigned char, 16> FCounter{};
    std::array<unsigned char, 4096> FStream{};
    std::size_t FUsed = 0, FAvailable = 0;
};

// HMAC-SHA1 over the encrypted data, cut to its first 10 bytes.
class TAesMac
{
public:
    TAesMac(const unsigned char *Key, std::size_t KeyLength);
    ~TAesMac();
    TAesMac(const TAesMac &) = delete;
    TAesMac &operator=(const TAesMac &) = delete;
    void Update(const unsigned char *Data, std::size_t Size);
    std::array<unsigned char, kAesMacSize> Final();

private:
    struct evp_mac_ctx_st *FContext = nullptr;
};

// The keys PBKDF2-HMAC-SHA1 (1,000 iterations) derives from a password and a salt.
struct TAesKeys
{
    TAesKeys(const TPassword &Password, TAesStrength Strength, const unsigned char *Salt);
    ~TAesKeys();
    TAesKeys(const TAesKeys &) = delete;
    TAesKeys &operator=(const TAesKeys &) = delete;

    std::size_t KeyLength;
    unsigned char Derived[2 * 32 + kAesVerifierSize]; // AES key, HMAC key, verifier
    const unsigned char *CipherKey() const { return Derived; }
    const unsigned char *MacKey() const { return Derived + KeyLength; }
    const unsigned char *Verifier() const { return Derived + 2 * KeyLength; }
};

class TAesDecrypter : public TEntryDecrypter
{
public:
    // Header is the salt followed by the 2-byte password verifier.
    TAesDecrypter(const TPassword &Password, TAesStrength Strength, const unsigned char *Header);
    bool PasswordMatches() const { return FMatches; }
    void Decrypt(unsigned char *Data, std::size_t Size) override;
    bool Authentic(const unsigned char *Trailer) override;

private:
    TAesKeys FKeys;
    bool FMatches;
    TAesCtr FCtr;
    TAesMac FMac;
};

class TAesEncrypter : public TEntryEncrypter
{
public:
    // A fresh random salt for every entry.
    TAesEncrypter(const TPassword &Password, TAesStrength Strength);
    const std::string &Header() const override { return FHeader; }
    void Encrypt(unsigned char *Data, std::size_t Size) override;
    std::string Trailer() override;

private:
    std::string FHeader;
    std::unique_ptr<TAesKeys> FKeys;
    std::unique_ptr<TAesCtr> FCtr;
    std::unique_ptr<TAesMac> FMac;
};

// Random bytes from the system's cryptographic generator; throws EZipError if it fails.
void RandomBytes(unsigned char *Data, std::size_t Size);
