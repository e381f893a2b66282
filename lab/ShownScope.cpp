#include "ShownScope.h"

#include <algorithm>

bool ShownScope::OpensOnOverview(const QString& Asked, std::size_t Analytes)
{
    return Asked.isEmpty() && Analytes > 1;
}

int ShownScope::AnalyteOf(const std::vector<QcAnalyte>& Analytes, const QString& Wanted)
{
    const std::string wanted = Wanted.toStdString();
    const auto found = std::find_if(Analytes.begin(), Analytes.end(), [&](const QcAnalyte& Analyte) { return Analyte.Name == wanted; });
    if (found != Analytes.end())
        return static_cast<int>(found - Analytes.begin());
    return Analytes.empty() ? -1 : 0;
}

int ShownScope::InstrumentOf(const std::vector<std::string>& Instruments, const QString& Analyte, const LabSettings::Choice& Last)
{
    if (Last.Analyte == Analyte) {
        const auto found = std::find(Instruments.begin(), Instruments.end(), Last.Instrument.toStdString());
        if (found != Instruments.end())
            return static_cast<int>(found - Instruments.begin());
    }
    return Instruments.empty() ? -1 : 0;
}

std::optional<ShownScope> ShownScope::OnOpening(LabStore& Store, const QString& Asked)
{
    const std::vector<QcAnalyte> analytes = Store.Analytes();
    if (OpensOnOverview(Asked, analytes.size()))
        return std::nullopt;
    const LabSettings::Choice last = LabSettings::LastChoice(QString::fromStdString(Store.Name()));
    const int analyte = AnalyteOf(analytes, Asked.isEmpty() ? last.Analyte : Asked);
    if (analyte < 0)
        return std::nullopt;
    const std::string& name = analytes[static_cast<std::size_t>(analyte)].Name;
    const std::vector<std::string> instruments = Store.Instruments();
    const int instrument = InstrumentOf(instruments, QString::fromStdString(name), last);
    return ShownScope{name, instrument < 0 ? std::string() : instruments[static_cast<std::size_t>(instrument)]};
}

void ReadShownRunsAhead(LabStore& Store, const QString& Asked)
{
    try {
        if (const std::optional<ShownScope> scope = ShownScope::OnOpening(Store, Asked))
            Store.ReadAhead(scope->Analyte, scope->Instrument);
    } catch (const std::exception&) {
        // The window reads the same again, and answers the failure as it answers every store failure.
    }
}
