// The CSV reader on the dialects labs send and on the inputs it must refuse:
// every case is read whole from memory and again a byte at a time, so that
// every record also crosses the ends of the reader's reads.
#include "core/NumberText.h"
#include "sources/CsvReader.h"
#include "sources/InputError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Hands out its text one byte per read.
class TrickleInput : public CsvInput {
public:
    explicit TrickleInput(std::string Text) : FText(std::move(Text)) {}
    std::size_t Read(char* To, std::size_t Room) override
    {
        if (FAt == FText.size() || Room == 0)
            return 0;
        *To = FText[FAt++];
        return 1;
    }

private:
    std::string FText;
    std::size_t FAt = 0;
};

// The same byte without end: a file that has no line end.
class EndlessInput : public CsvInput {
public:
    explicit EndlessInput(std::size_t& Read) : FRead(Read) {}
    std::size_t Read(char* To, std::size_t Room) override
    {
        std::fill(To, To + Room, 'x');
        FRead += Room;
        return Room;
    }

private:
    std::size_t& FRead; // bytes handed out
};

// Everything the reader makes of an input, flattened: the separator, the
// header, each record as "LINE:field|field" and the values of the column
// NumberColumn as "=number"; or "error: MESSAGE" where it gave up.
std::string ReadAll(std::unique_ptr<CsvInput> In, std::size_t NumberColumn)
{
    std::string all;
    try {
        CsvReader reader("t.csv", std::move(In));
        all += reader.Separator() == '\t' ? std::string("tab") : std::string(1, reader.Separator());
        for (const std::string& name : reader.Header())
            all += "|" + name;
        while (reader.Next()) {
            all += " " + std::to_string(reader.Line()) + ":";
            for (std::size_t i = 0; i < reader.Fields().size(); ++i)
                all += (i ? "|" : "") + std::string(reader.Fields()[i]);
            double value = 0;
            if (NumberColumn < reader.Fields().size() && reader.Number(reader.Fields()[NumberColumn], "Value", value))
                all += "=" + NumberText(value);
        }
    } catch (const EInputError& error) {
        all += std::string(all.empty() ? "" : " ") + "error: " + error.what();
    }
    return all;
}

struct ReadCase {
    const char* name;
    std::string input;
    std::size_t numberColumn;
    const char* expected;
};

const ReadCase readCases[] = {
    {"comma_quotes_and_crlf", "when,Value,note\r\nmon,145,\"a, b\"\r\ntue,\" 145.5\",\"say \"\"hi\"\"\"\r\n", 1,
     ",|when|Value|note 2:mon|145|a, b=145 3:tue| 145.5|say \"hi\"=145.5"},
    {"quoted_line_ends_count_as_lines", "k,Value\n\"two\nlines\",1\n\"cr\rlf\r\n\",2\nlast,3", 1,
     ",|k|Value 2:two\nlines|1=1 4:cr\rlf\r\n|2=2 7:last|3=3"},
    {"semicolon_with_decimal_commas", "Datum;Wert\n18.12.2026;140,5\n19.12.2026;-1,25e1\n20.12.2026;141\n", 1,
     ";|Datum|Wert 2:18.12.2026|140,5=140.5 3:19.12.2026|-1,25e1=-12.5 4:20.12.2026|141=141"},
    {"semicolon_with_decimal_points", "a;b\n1;140.5\n2;\"1,5\"\n", 1, ";|a|b 2:1|140.5=140.5 3:2|1,5 error: t.csv, line 3: field \"Value\" holds \"1,5\" "
                                                                        "with a decimal comma, the lines before use a decimal point"},
    {"decimal_comma_then_point", "a;b\n1;1,5\n2;1.234\n", 1,
     ";|a|b 2:1|1,5=1.5 3:2|1.234 error: t.csv, line 3: field \"Value\" holds \"1.234\" with a decimal point, the lines before use a decimal comma"},
    {"tabs", "a\tb\tc\n1\t2,5\t3\n", 1, "tab|a|b|c 2:1|2,5|3"},
    {"lone_cr_line_ends_and_a_byte_order_mark", "\xEF\xBB\xBF\"Value\"\r145\r\r146", 0, ",|Value 2:145=145 3: 4:146=146"},
    {"blank_lines_between_records_of_several_columns", "\n\na,b\n\n1,2\n\r\n3,4\n\n", 99, ",|a|b 5:1|2 7:3|4"},
    {"separators_inside_quotes_are_no_hint", "\"x;y;z\",b\n1,2\n", 99, ",|x;y;z|b 2:1|2"},
    {"more_fields_than_the_header", "Value\n140\n140,5\n", 0,
     ",|Value 2:140=140 error: t.csv, line 3: 2 fields, the header has 1 (numbers with a decimal comma need ';' between the fields)"},
    {"fewer_fields_than_the_header", "a;b;c\n1;2\n", 99, ";|a|b|c error: t.csv, line 2: 2 fields, the header has 3"},
    {"one_field_under_a_header_of_two", "a;b\n1\n", 99, ";|a|b error: t.csv, line 2: 1 field, the header has 2"},
    {"text_after_a_closing_quote", "Item,Value\n1,\"140\"5\n", 1, ",|Item|Value error: t.csv, line 2: field \"Value\" has text after its closing quote"},
    {"cr_cr_lf", "a,b\r\n1,2\r\r\n3,4\r\n", 99,
     ",|a|b error: t.csv, line 2: the line ends in CR CR LF (were its line ends converted twice?)"},
    {"quote_not_closed", "a\n1\n\"2\n3\n", 99, ",|a 2:1 error: t.csv, line 3: a quoted field is not closed"},
    {"separator_unclear", "a;b,c\n", 99, "error: t.csv, line 1: the header has as many ',' as ';', so the separator is unclear"},
    {"no_header", "\r\n\n", 99, "error: t.csv: has no header row"},
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class CsvReadTest : public ::testing::TestWithParam<ReadCase> {};

} // namespace

TEST_P(CsvReadTest, ReadsOrRefusesNamingTheLine)
{
    const ReadCase& c = GetParam();
    EXPECT_EQ(ReadAll(std::make_unique<TextInput>(c.input), c.numberColumn), c.expected);
    EXPECT_EQ(ReadAll(std::make_unique<TrickleInput>(c.input), c.numberColumn), c.expected) << "read a byte at a time";
}

INSTANTIATE_TEST_SUITE_P(Inputs, CsvReadTest, ::testing::ValuesIn(readCases),
                         [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

TEST(CsvReaderTest, ALineWithoutEndIsRefusedAfterOneMebibyte)
{
    std::size_t read = 0;
    try {
        CsvReader reader("t.csv", std::make_unique<EndlessInput>(read));
        ADD_FAILURE() << "a header without end was read";
    } catch (const EInputError& error) {
        EXPECT_STREQ(error.what(), "t.csv, line 1: the record is longer than 1 MiB (a line without its end, or a quote not closed?)");
    }
    EXPECT_LT(read, 2 * CsvReader::MaxRecordSize);

    std::string text = "Value\n1\n\"" + std::string(CsvReader::MaxRecordSize, 'x');
    CsvReader reader("t.csv", std::make_unique<TextInput>(text));
    ASSERT_TRUE(reader.Next());
    EXPECT_THROW(reader.Next(), EInputError);
}

TEST(CsvReaderTest, LongRecordsAndQuotedFieldsCrossTheReadsIntact)
{
    std::string text = "k,Value\n";
    std::vector<std::string> values;
    for (int i = 0; i < 200; ++i) {
        // Quoted fields with doubled quotes, some longer than one read of the reader.
        const std::string letters(static_cast<std::size_t>(i % 7 == 0 ? 300000 : i * 13), static_cast<char>('a' + i % 26));
        values.push_back(letters + "\"x");
        text += std::to_string(i) + ",\"" + letters + "\"\"x\"\n";
    }
    CsvReader reader("t.csv", std::make_unique<TextInput>(text));
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(reader.Next());
        EXPECT_EQ(reader.Line(), static_cast<long long>(i) + 2);
        EXPECT_EQ(reader.Fields()[0], std::to_string(i));
        EXPECT_EQ(reader.Fields()[1], values[i]);
    }
    EXPECT_FALSE(reader.Next());
}

TEST(CsvReaderTest, ColumnsAreFoundByNameThenRegardlessOfCase)
{
    CsvReader reader("t.csv", std::make_unique<TextInput>("value;Value;LEVEL\n"));
    EXPECT_EQ(reader.Column("Value"), 1u);
    EXPECT_EQ(reader.Column("level"), 2u);
    try {
        reader.Column("run");
        ADD_FAILURE();
    } catch (const EInputError& error) {
        EXPECT_STREQ(error.what(), "t.csv: no field \"run\" in the header (fields: value, Value, LEVEL)");
    }
}
