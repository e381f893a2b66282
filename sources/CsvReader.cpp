/*
 * Turns the bytes of a CsvInput into records whose fields are mostly views into one buffer. The
 * constructor loads the first bytes, skips a byte order mark, picks the separator and reads the
 * header; Next then tries QuickParse and falls back to Parse, with Fill fetching bytes whenever
 * Parse asks for more. Both parsers share FAt, FBlockAt and FMask, so the stops found for one
 * record serve the next until Fill moves the bytes. A newline kept at FBuffer[FEnd] stops the mask
 * scans, and comparing with end tells it from a line end of the input.
 */
#include "CsvReader.h"

#include "InputError.h"

#include "core/NumberText.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// The buffer's first size: the bytes asked of the input at a time while
// records are short, small enough to stay in the cache while they are split.
constexpr std::size_t FirstSize = std::size_t{1} << 16;

// Folds ASCII capitals only: 'A' (65) becomes 97. Bytes above 127 have to match exactly. The
// four-iterator std::equal also rejects names of different length.
bool SameName(std::string_view A, std::string_view B)
{
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](unsigned char a, unsigned char b) {
        return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
    });
}

// Line ends in the text of a quoted field: LF, CRLF or a lone CR.
long long LineEnds(const char* Begin, const char* End)
{
    long long count = 0;
    // In CRLF only the LF counts, so a CR LF b CR c gives 2. Testing p + 1 == End first keeps p[1]
    // inside the range and counts a CR that is the last byte.
    for (const char* p = Begin; p != End; ++p)
        count += *p == '\n' || (*p == '\r' && (p + 1 == End || p[1] != '\n'));
    return count;
}

// The bytes a scan stops at, 64 at a time: bit i of Mask(Block) is set
// when Block[i] is the separator, a quote, CR or LF. Reads 64 bytes.
class StopFinder {
public:
    // The multiplication copies the separator into four bytes: ',' (0x2C) gives 0x2C2C2C2C. The
    // cast to unsigned char keeps the sign bits of a negative char out of the product.
    explicit StopFinder(char Separator)
#if defined(__SSE2__)
        // Broadcast from a register: _mm_set1_epi8 goes through memory, and
        // its byte store stalls the wider load that follows.
        : FSeparator(_mm_set1_epi32(static_cast<int>(0x01010101u * static_cast<unsigned char>(Separator)))), FQuote(_mm_set1_epi8('"')),
          FCr(_mm_set1_epi8('\r')), FLf(_mm_set1_epi8('\n'))
#else
        : FSeparator(Separator)
#endif
    {
    }

    std::uint64_t Mask(const char* Block) const
    {
#if defined(__SSE2__)
        std::uint64_t mask = 0;
        for (int part = 0; part < 4; ++part) {
            // Blocks start at any byte of the buffer, so this has to be the unaligned load.
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Block + 16 * part));
            const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, FSeparator), _mm_cmpeq_epi8(bytes, FQuote)),
                                               _mm_or_si128(_mm_cmpeq_epi8(bytes, FCr), _mm_cmpeq_epi8(bytes, FLf)));
            // Widened to 64 bits before the shift, as part 3 moves its 16 bits up by 48. A stop at
            // Block[35] is bit 3 of part 2 and lands at bit 35.
            mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << (16 * part);
        }
        return mask;
#else
        std::uint64_t mask = 0;
        for (int i = 0; i < 64; ++i) {
            const char c = Block[i];
            // Widened before the shift, since i goes up to 63.
            mask |= static_cast<std::uint64_t>(c == FSeparator || c == '"' || c == '\r' || c == '\n') << i;
        }
        return mask;
#endif
    }

private:
#if defined(__SSE2__)
    __m128i FSeparator, FQuote, FCr, FLf;
#else
    char FSeparator;
#endif
};

std::string SeparatorName(char Separator)
{
    return Separator == '\t' ? "tab" : std::string("'") + Separator + "'";
}

} // namespace

FileInput::FileInput(std::string Name, int Descriptor, bool Owned) : FName(std::move(Name)), FDescriptor(Descriptor), FOwned(Owned)
{
}

void FileInput::PutBack(std::string Bytes)
{
    FStart = std::move(Bytes) + FStart.substr(FStartAt);
    FStartAt = 0;
}

FileInput::~FileInput()
{
    if (FOwned && FDescriptor >= 0)
        ::close(FDescriptor);
}

std::size_t FileInput::Read(char* To, std::size_t Room)
{
    // Bytes put back go out on their own, even when Room could take more. A count below Room is
    // therefore no sign of the end; only 0 is.
    if (FStartAt < FStart.size()) {
        const std::size_t count = std::min(Room, FStart.size() - FStartAt);
        std::memcpy(To, FStart.data() + FStartAt, count);
        FStartAt += count;
        if (FStartAt == FStart.size())
            FStart = {};
        return count;
    }
    for (;;) {
        const ssize_t count = ::read(FDescriptor, To, Room);
        if (count >= 0)
            return static_cast<std::size_t>(count);
        // EINTR means a signal came before any byte was read, so the read is tried again.
        if (errno != EINTR)
            throw EInputError(FName + ": cannot read: " + std::strerror(errno));
    }
}

std::size_t TextInput::Read(char* To, std::size_t Room)
{
    const std::size_t count = std::min(Room, FText.size());
    std::memcpy(To, FText.data(), count);
    FText.remove_prefix(count);
    return count;
}

CsvReader::CsvReader(std::string Name, std::unique_ptr<CsvInput> In)
    : FName(std::move(Name)), FIn(std::move(In)), FCapacity(FirstSize)
{
    FBuffer = NewBuffer(FCapacity);
    FBuffer[0] = '\n';
    // One read may bring fewer than three bytes, from a pipe for instance, so reading goes on
    // until the mark can be told or the input ends.
    while (FEnd < 3 && Fill()) {
    }
    // A byte order mark before the header is no part of its first field.
    if (std::string_view(FBuffer.get(), FEnd).starts_with("\xEF\xBB\xBF"))
        FAt = 3;
    // Has to run before Parse, which splits at FSeparator.
    FSeparator = DetectSeparator();
    // The header's own fields decide how many each record has, so it is
    // read as a record of any length; blank lines before it are skipped.
    for (;;) {
        Parsed parsed;
        // Parse can simply run again after Fill. At the end of the input Fill sets FEof, and with
        // it set Parse no longer asks for more, so the loop ends.
        while ((parsed = Parse()) == Parsed::NeedMore)
            Fill();
        if (parsed == Parsed::End)
            throw EInputError(FName + ": has no header row");
        if (!FBlank)
            break;
    }
    // Copied into strings, because the views in FFields do not survive the next Fill or Parse.
    FHeader.assign(FFields.begin(), FFields.begin() + static_cast<std::ptrdiff_t>(FFieldCount));
}

CsvReader::~CsvReader() = default;

std::unique_ptr<char[]> CsvReader::NewBuffer(std::size_t Capacity)
{
    // The sentinel, then room for a scan of 64 bytes that starts just before it.
    auto buffer = std::make_unique_for_overwrite<char[]>(Capacity + 1 + 64);
    // A block that starts at the sentinel of a full buffer reads indexes Capacity to Capacity +
    // 63, inside the 65 bytes set here.
    std::memset(buffer.get() + Capacity, '\n', 1 + 64);
    return buffer;
}

// Moves the unfinished record to the front, enlarges the buffer if needed and reads once. Pointers
// and views into the buffer are invalid afterwards, so the record has to be parsed from its start
// again.
bool CsvReader::Fill()
{
    if (FEof)
        return false;
    // Below this limit the steps that follow leave free space behind FEnd. Read is thus not asked
    // for 0 bytes, whose count of 0 would pass for the end of the input.
    if (FEnd - FAt >= MaxRecordSize)
        Fail(FLine, "the record is longer than 1 MiB (a line without its end, or a quote not closed?)");
    FBlockAt = std::string::npos; // the bytes move, and more follow
    if (FAt > 0) {
        std::memmove(FBuffer.get(), FBuffer.get() + FAt, FEnd - FAt);
        FEnd -= FAt;
        FAt = 0;
    }
    // A record that fills half the buffer doubles it, up to room for the longest.
    if (FEnd > FCapacity / 2 && FCapacity < MaxRecordSize + FirstSize) {
        // The sizes run 64, 128, 256, 512 and 1024 KiB, then 1088 KiB, where the minimum cuts the
        // doubling short.
        const std::size_t capacity = std::min(2 * FCapacity, MaxRecordSize + FirstSize);
        auto buffer = NewBuffer(capacity);
        std::memcpy(buffer.get(), FBuffer.get(), FEnd);
        FBuffer = std::move(buffer);
        FCapacity = capacity;
    }
    const std::size_t count = FIn->Read(FBuffer.get() + FEnd, FCapacity - FEnd);
    FEnd += count;
    FBuffer[FEnd] = '\n'; // the sentinel that ends every scan
    FEof = count == 0;
    return !FEof;
}

// Counts the candidates outside quotes and takes the most frequent: a;b;c,d has two ';' and one
// ',', so ';' wins. A doubled quote flips quoted twice and so leaves it as it was.
char CsvReader::DetectSeparator()
{
    // The first line that is not blank, up to its first line end outside quotes.
    for (;;) {
        std::array<std::size_t, 3> counts{}; // ',', ';', tab
        bool quoted = false, started = false;
        std::size_t at = FAt;
        for (; at < FEnd; ++at) {
            const char c = FBuffer[at];
            if (c == '"')
                quoted = !quoted;
            else if (quoted)
                continue;
            else if (c == '\n' || c == '\r') {
                if (started)
                    break;
                continue;
            } else if (c == ',')
                ++counts[0];
            else if (c == ';')
                ++counts[1];
            else if (c == '\t')
                ++counts[2];
            started = true;
        }
        // The line may go on beyond the bytes read. Fill can move them, so the scan starts over
        // from FAt with fresh counts; once FEof is set, the counts so far decide.
        if (at == FEnd && !FEof) {
            Fill();
            continue;
        }
        const char separators[] = {',', ';', '\t'};
        const std::size_t most = *std::max_element(counts.begin(), counts.end());
        if (most == 0)
            return ','; // one column
        char chosen = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (counts[i] != most)
                continue;
            // A second candidate with the same count, as in a,b;c, is refused rather than guessed.
            if (chosen)
                Fail(FLine, "the header has as many " + SeparatorName(chosen) + " as " + SeparatorName(separators[i]) +
                                ", so the separator is unclear");
            chosen = separators[i];
        }
        return chosen;
    }
}

void CsvReader::Fail(long long Line, const std::string& What) const
{
    throw EInputError(FName + ", line " + std::to_string(Line) + ": " + What);
}

// While the header itself is parsed FHeader is still empty, so its fields are named by number,
// counted from 1.
std::string CsvReader::FieldName(std::size_t Index) const
{
    return Index < FHeader.size() ? "field " + Quoted(FHeader[Index]) : "field " + std::to_string(Index + 1);
}

std::string CsvReader::Where() const
{
    return FName + ", line " + std::to_string(FRecordLine);
}

// Sets FAt, FLine and the block only at the end, so a NeedMore return leaves the reader ready to
// parse the same record again from its first byte.
CsvReader::Parsed CsvReader::Parse()
{
    // Everything the loop reads is held in locals: the fields it writes
    // could alias the members as far as the compiler knows.
    const char* const begin = FBuffer.get();
    const char* const end = begin + FEnd; // *end is the sentinel, a line end
    const char* p = begin + FAt;
    // Checked before any field is made, so a line end that closes the file does not add an empty
    // record.
    if (p == end)
        return FEof ? Parsed::End : Parsed::NeedMore;
    const bool eof = FEof;
    const char separator = FSeparator;
    const StopFinder finder(separator);
    std::string_view* fields = FFields.data();
    std::size_t room = FFields.size();
    std::size_t count = 0;
    long long lines = 0; // line ends inside quoted fields
    bool quotedAny = false;
    std::string* unquoted = nullptr; // holds the quoted fields with doubled quotes, never reallocated
    // The stops not yet passed in the 64 bytes from block; kept from the
    // record before while the buffer holds the same bytes.
    const char* block;
    std::uint64_t mask;
    // After Fill FBlockAt is npos and fails the first test. A distance of 64 or more arises when a
    // line end closes the block, and the shift further down needs less than 64.
    if (FBlockAt <= FAt && FAt - FBlockAt < 64) {
        block = begin + FBlockAt;
        mask = FMask;
    } else {
        block = p;
        mask = finder.Mask(block);
    }
    for (;;) {
        if (count == room) {
            // The resize may move the array, so the pointer is fetched again. The room grows 0, 8,
            // 24, 56.
            FFields.resize(2 * room + 8);
            fields = FFields.data();
            room = FFields.size();
        }
        // Only a quote as the field's first byte opens a quoted field; in 5"3 it is plain text.
        if (*p == '"') {
            quotedAny = true;
            const char* const start = ++p;
            std::size_t kept = std::string::npos; // where the field starts in *unquoted
            for (;;) {
                // Separators and line ends are plain text in here, so the mask is no help and just
                // the next quote is sought.
                const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                if (!quote) {
                    if (!eof)
                        return Parsed::NeedMore;
                    Fail(FLine, "a quoted field is not closed");
                }
                // The byte after the quote decides whether it closes the field or is half of a
                // doubled one, and that byte has not been read yet.
                if (quote + 1 == end && !eof)
                    return Parsed::NeedMore;
                if (quote + 1 != end && quote[1] == '"') {
                    if (!unquoted) {
                        // Room for the whole record, so the views into it stay valid.
                        FUnquoted.reserve(FEnd - FAt);
                        unquoted = &FUnquoted;
                        unquoted->clear();
                    }
                    if (kept == std::string::npos)
                        kept = unquoted->size();
                    // Takes the text with the first quote of the pair and skips the second: for
                    // "a""b" this adds a", the closing quote then adds b, and the field is a"b.
                    unquoted->append(p, quote + 1);
                    p = quote + 2;
                    continue;
                }
                if (kept != std::string::npos) {
                    unquoted->append(p, quote);
                    fields[count] = std::string_view(*unquoted).substr(kept);
                } else {
                    fields[count] = std::string_view(start, static_cast<std::size_t>(quote - start));
                }
                lines += LineEnds(start, quote);
                p = quote + 1;
                break;
            }
            // When the closing quote is the last byte of the input, *p is the sentinel and passes
            // as a line end.
            if (*p != separator && *p != '\r' && *p != '\n')
                Fail(FLine + lines, FieldName(count) + " has text after its closing quote");
            // The search for quotes ran ahead of the old block, so a new one starts here.
            block = p;
            mask = finder.Mask(block);
        } else {
            // To the next stop that is not a quote (a quote inside an
            // unquoted field is a character like any other).
            const char* const start = p;
            for (;;) {
                // Drops the stops before p: with p at block + 5, bits 0 to 4 are cleared. A shift
                // by 64 would be undefined, which is why block moves up wherever p reaches block +
                // 64.
                mask &= ~std::uint64_t{0} << (p - block);
                // An empty mask shows that the sentinel is not in this block either, so the next
                // block starts at end or before it.
                while (mask == 0) {
                    block += 64;
                    mask = finder.Mask(block);
                }
                p = block + std::countr_zero(mask);
                if (*p != '"')
                    break;
                ++p;
                if (p - block == 64) {
                    block = p;
                    mask = finder.Mask(block);
                }
            }
            fields[count] = std::string_view(start, static_cast<std::size_t>(p - start));
        }
        ++count;
        // This stop is the sentinel, not a line end of the input. If the input ends in a
        // separator, the loop has come round once more and added the empty last field.
        if (p == end) {
            if (!eof)
                return Parsed::NeedMore;
            break; // the last line has no line end
        }
        const char c = *p++;
        if (c == separator) {
            if (p - block == 64) {
                block = p;
                mask = finder.Mask(block);
            }
            continue;
        }
        if (c == '\r') {
            // A CR needs the byte after it, and CR CR the one after that, to tell a lone CR from
            // CRLF and CR CR LF.
            if (p == end && !eof)
                return Parsed::NeedMore;
            // The test against end matters: the sentinel is an LF too, and taking it for half of a
            // CRLF would carry p past end.
            if (p != end && *p == '\n') {
                ++p;
            } else if (p != end && *p == '\r') {
                if (p + 1 == end && !eof)
                    return Parsed::NeedMore;
                if (p + 1 != end && p[1] == '\n')
                    Fail(FLine + lines, "the line ends in CR CR LF (were its line ends converted twice?)");
            }
        }
        break;
    }
    FBlockAt = static_cast<std::size_t>(block - begin);
    FMask = mask;
    FFieldCount = count;
    // A line holding just "" is a record with one empty field, not a blank line.
    FBlank = count == 1 && fields[0].empty() && !quotedAny;
    FRecordLine = FLine;
    FLine += 1 + lines;
    FAt = static_cast<std::size_t>(p - begin);
    return Parsed::Record;
}

// Makes the same mask scan as Parse but gives up where a case needs more care. The reader's
// position is set only once the line end is found, so after false Parse starts over from FAt and
// writes the fields anew.
inline bool CsvReader::QuickParse()
{
    const char* const begin = FBuffer.get();
    const char* const end = begin + FEnd;
    const char* p = begin + FAt;
    // The first record after a Fill fails here and goes to Parse, which leaves a block for the
    // records behind it.
    if (p == end || FBlockAt > FAt || FAt - FBlockAt >= 64)
        return false;
    const char separator = FSeparator;
    const StopFinder finder(separator);
    const char* block = begin + FBlockAt;
    std::uint64_t mask = FMask;
    std::string_view* const fields = FFields.data();
    const std::size_t room = FFields.size();
    std::size_t count = 0;
    for (;;) {
        if (count == room || *p == '"')
            return false;
        mask &= ~std::uint64_t{0} << (p - block);
        while (mask == 0) {
            block += 64;
            mask = finder.Mask(block);
        }
        const char* const stop = block + std::countr_zero(mask);
        // At the sentinel the record may be incomplete or the last one; Parse tells which.
        if (stop == end || *stop == '"')
            return false;
        fields[count++] = std::string_view(p, static_cast<std::size_t>(stop - p));
        p = stop + 1;
        if (*stop == separator) {
            if (p - block == 64) {
                block = p;
                mask = finder.Mask(block);
            }
            continue;
        }
        if (*stop == '\r') {
            // A lone CR, CR CR LF and a CR at the end of the bytes read are left to Parse.
            if (p == end || *p != '\n')
                return false;
            ++p;
        }
        break;
    }
    FBlockAt = static_cast<std::size_t>(block - begin);
    FMask = mask;
    FFieldCount = count;
    FBlank = count == 1 && fields[0].empty();
    FRecordLine = FLine++;
    FAt = static_cast<std::size_t>(p - begin);
    return true;
}

bool CsvReader::Next()
{
    for (;;) {
        if (!QuickParse()) {
            Parsed parsed;
            while ((parsed = Parse()) == Parsed::NeedMore)
                Fill();
            if (parsed == Parsed::End)
                return false;
        }
        if (FBlank && FHeader.size() > 1)
            continue;
        // Because of this check an index that Column returned is valid in Fields() for each record
        // handed out.
        if (FFieldCount != FHeader.size()) {
            std::string what = std::to_string(FFieldCount) + (FFieldCount == 1 ? " field" : " fields") + ", the header has "
                + std::to_string(FHeader.size());
            // With no separator in the header DetectSeparator settles on ',', so 1,5 under a
            // single name arrives as two fields.
            if (FHeader.size() == 1 && FSeparator == ',')
                what += " (numbers with a decimal comma need ';' between the fields)";
            Fail(FRecordLine, what);
        }
        return true;
    }
}

std::size_t CsvReader::Column(const std::string& Name) const
{
    // The whole header is tried for the exact name first: with id,ID a request for ID gives 1, not
    // 0. Among equal names the first wins.
    for (std::size_t i = 0; i < FHeader.size(); ++i)
        if (FHeader[i] == Name)
            return i;
    for (std::size_t i = 0; i < FHeader.size(); ++i)
        if (SameName(FHeader[i], Name))
            return i;
    std::string names;
    for (const std::string& name : FHeader)
        names += (names.empty() ? "" : ", ") + name;
    throw EInputError(FName + ": no field " + Quoted(Name) + " in the header (fields: " + Escaped(names) + ")");
}

// Text with both marks, such as 1.234,5, is not read and gives false. A number without a mark,
// such as 12, returns before FMark is looked at, so it neither settles the mark nor conflicts with
// it.
bool CsvReader::MarkedNumber(std::string_view Text, const std::string& Field, double& Value)
{
    const std::size_t comma = Text.find(',');
    const bool point = Text.find('.') != std::string_view::npos;
    bool read = false;
    if (comma == std::string_view::npos) {
        read = ReadFiniteDouble(Text, Value);
    } else if (!point) {
        FNumberText.assign(Text);
        FNumberText[comma] = '.';
        read = ReadFiniteDouble(FNumberText, Value);
    }
    if (!read || (comma == std::string_view::npos && !point))
        return read;
    const Mark mark = point ? Mark::Point : Mark::Comma;
    // Once 1,5 has set FMark to Comma, a later 1.234 throws here.
    if (FMark != Mark::Unknown && FMark != mark)
        throw EInputError(Where() + ": field " + Quoted(Field) + " holds " + Quoted(std::string(TrimBlanks(Text))) + " with a decimal " +
                         (point ? "point" : "comma") + ", the lines before use a decimal " + (point ? "comma" : "point"));
    FMark = mark;
    return true;
}

// With a comma in Text the result is a view of FNumberText, which the next conversion overwrites,
// so it has to be used or copied before that.
std::string_view CsvReader::MarkedCNotation(std::string_view Text)
{
    Text = TrimBlanks(Text);
    const std::size_t comma = Text.find(',');
    if (comma == std::string_view::npos)
        return Text;
    FNumberText.assign(Text);
    FNumberText[comma] = '.';
    return FNumberText;
}
