#include "PgResult.h"

#include "PgError.h"

#include "PgClient_p.h"

#include <charconv>
#include <cstdlib>

void PgResult::Clear::operator()(pg_result* Result) const noexcept { Pq().PQclear(Result); }

int PgResult::Rows() const noexcept { return FResult ? Pq().PQntuples(FResult.get()) : 0; }

int PgResult::Columns() const noexcept { return FResult ? Pq().PQnfields(FResult.get()) : 0; }

bool PgResult::IsNull(int Row, int Column) const noexcept { return Pq().PQgetisnull(FResult.get(), Row, Column) != 0; }

std::string_view PgResult::Text(int Row, int Column) const noexcept
{
    return {Pq().PQgetvalue(FResult.get(), Row, Column), static_cast<std::size_t>(Pq().PQgetlength(FResult.get(), Row, Column))};
}

std::string PgResult::ColumnName(int Column) const
{
    const char* name = Pq().PQfname(FResult.get(), Column);
    return name ? name : "";
}

std::int64_t PgResult::Int(int Row, int Column) const
{
    const std::string_view text = Text(Row, Column);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw EDatabaseError("column " + ColumnName(Column) + " holds '" + std::string(text) + "', not a whole number", DatabaseErrorKind::Other);
    return value;
}

double PgResult::Double(int Row, int Column) const
{
    const std::string_view text = Text(Row, Column);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw EDatabaseError("column " + ColumnName(Column) + " holds '" + std::string(text) + "', not a number", DatabaseErrorKind::Other);
    return value;
}

std::int64_t PgResult::Affected() const noexcept
{
    const char* count = FResult ? Pq().PQcmdTuples(FResult.get()) : "";
    return *count ? std::strtoll(count, nullptr, 10) : 0;
}
