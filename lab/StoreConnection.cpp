#include "StoreConnection.h"

#include "QcStoreSource.h"

#include "store/QcStore.h"

std::unique_ptr<lab::LabStore> OpenLabStore(const std::string& Address, IfMissing Missing)
{
    QcStoreOptions options;
    options.IfMissing = Missing == IfMissing::Create ? QcStoreMissing::Create : QcStoreMissing::Refuse;
    try {
        return std::make_unique<QcStoreSource>(QcStore::Open(Address, options), Address);
    } catch (const EDatabaseError& e) {
        throw lab::StoreError(e.Kind() == DatabaseErrorKind::Connection ? lab::StoreError::Kind::Connection
                                                                         : lab::StoreError::Kind::Refused,
                              e.what());
    }
}

StoreOpenedAhead::StoreOpenedAhead(const std::string& Address, IfMissing Missing) : FAddress(Address), FMissing(Missing)
{
    if (!Address.empty())
        FOpening = std::async(std::launch::async, [Address, Missing] { return OpenLabStore(Address, Missing); });
}

std::unique_ptr<lab::LabStore> StoreOpenedAhead::Open(const std::string& Address)
{
    if (FOpening.valid() && Address == FAddress)
        return FOpening.get();
    return OpenLabStore(Address, FMissing);
}
