#include "AuditChain_p.h"

#include "core/NumberText.h"
#include "core/SharedLibrary.h"

#include <openssl/evp.h>
#include <openssl/sha.h>


#include <memory>
#include <stdexcept>
#include <type_traits>

#ifndef WESTGARD_LIBCRYPTO
#define WESTGARD_LIBCRYPTO "libcrypto.so.3"
#endif

namespace {

// OpenSSL's SHA-256, from its libcrypto loaded for the first hash: a program
// that only reads a store (runs, status, the window's charts) never maps it.
struct Sha256Functions {
    std::unique_ptr<SharedLibrary> Library = std::make_unique<SharedLibrary>(WESTGARD_LIBCRYPTO, "OpenSSL's library");
    decltype(&::EVP_Digest) Digest = Library->Find<std::remove_pointer_t<decltype(Digest)>>("EVP_Digest");
    decltype(&::EVP_sha256) Sha256 = Library->Find<std::remove_pointer_t<decltype(Sha256)>>("EVP_sha256");
    decltype(&::SHA256) OneShot = Library->Find<std::remove_pointer_t<decltype(OneShot)>>("SHA256");
};

const Sha256Functions& Crypto()
{
    static const Sha256Functions functions;
    return functions;
}

void AppendField(std::string& Text, const std::optional<std::string_view>& Value)
{
    if (!Value) {
        Text += '-';
        return;
    }
    Text += std::to_string(Value->size());
    Text += ':';
    Text += *Value;
}

std::string HexOf(const unsigned char* Bytes, std::size_t Length)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * Length);
    for (std::size_t i = 0; i < Length; ++i) {
        hex += Hex[Bytes[i] >> 4];
        hex += Hex[Bytes[i] & 15];
    }
    return hex;
}

void AppendInt(std::string& Text, std::int64_t Value)
{
    const std::string digits = std::to_string(Value);
    AppendField(Text, std::string_view(digits));
}

} // namespace

std::string AuditEntryHash(std::string_view Previous, const std::vector<std::optional<std::string_view>>& Columns)
{
    if (Columns.size() != AuditChainColumns.size())
        throw std::invalid_argument("an audit entry's hash takes " + std::to_string(AuditChainColumns.size()) + " columns");
    std::string text;
    AppendField(text, Previous);
    for (const auto& column : Columns)
        AppendField(text, column);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (Crypto().Digest(text.data(), text.size(), digest, &length, Crypto().Sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return HexOf(digest, length);
}

std::string AuditChainSql(const std::string& Previous, const std::string& Row, const std::string& Id)
{
    const auto field = [](const std::string& Value) {
        return "CASE WHEN (" + Value + ") IS NULL THEN '-' ELSE octet_length(" + Value + ")::text || ':' || (" + Value + ") END";
    };
    std::string text = field(Previous);
    for (const char* column : AuditChainColumns)
        text += " || " + field(!Id.empty() && std::string_view(column) == "id" ? Id + "::text" : Row + "." + column + "::text");
    return "encode(sha256(convert_to(" + text + ", 'UTF8')), 'hex')";
}

void ImportRowsHash::AddRow(const std::string& Text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    Crypto().OneShot(reinterpret_cast<const unsigned char*>(Text.data()), Text.size(), digest);
    unsigned carry = 0;
    for (std::size_t i = FSum.size(); i-- > 0;) {
        const unsigned sum = FSum[i] + digest[i] + carry;
        FSum[i] = static_cast<unsigned char>(sum & 0xff);
        carry = sum >> 8;
    }
    ++FRows;
}

void ImportRowsHash::AddRun(std::int64_t Id, std::int64_t Analyte, std::string_view Name, std::string_view Operator)
{
    std::string text;
    AppendField(text, std::string_view("run"));
    AppendInt(text, Id);
    AppendInt(text, Analyte);
    AppendField(text, Name);
    AppendField(text, Operator);
    AddRow(text);
}

void ImportRowsHash::AddResult(std::int64_t Run, std::int64_t Seq, std::string_view Level, double Value)
{
    std::string text;
    AppendField(text, std::string_view("result"));
    AppendInt(text, Run);
    AppendInt(text, Seq);
    AppendField(text, Level);
    char digits[NumberTextRoom];
    AppendField(text, std::string_view(digits, static_cast<std::size_t>(WriteNumber(digits, Value) - digits)));
    AddRow(text);
}

std::string ImportRowsHash::Hex() const
{
    std::string text(reinterpret_cast<const char*>(FSum.data()), FSum.size());
    text += std::to_string(FRows);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    Crypto().OneShot(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return HexOf(digest, sizeof digest);
}
