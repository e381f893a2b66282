#include "StoreConnection.h"

#include "store/QcStore.h"

std::unique_ptr<LabStore> OpenLabStore(const std::string& Address, IfMissing Missing)
{
    QcStoreOptions options;
    options.IfMissing = Missing == IfMissing::Create ? QcStoreMissing::Create : QcStoreMissing::Refuse;
    return std::make_unique<LabStore>(QcStore::Open(Address, options), Address);
}

StoreOpenedAhead::StoreOpenedAhead(const std::string& Address, IfMissing Missing, ReadingAhead Reading)
    : FAddress(Address), FMissing(Missing)
{
    if (!Address.empty())
        FOpening = std::async(std::launch::async, [Address, Missing, Reading = std::move(Reading)] {
            std::unique_ptr<LabStore> store = OpenLabStore(Address, Missing);
            if (Reading)
                Reading(*store);
            return store;
        });
}

std::unique_ptr<LabStore> StoreOpenedAhead::Open(const std::string& Address)
{
    if (FOpening.valid() && Address == FAddress)
        return FOpening.get();
    return OpenLabStore(Address, FMissing);
}
