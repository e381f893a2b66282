#include "StoreConnection.h"

#include "store/QcStore.h"

std::unique_ptr<LabStore> OpenLabStore(const std::string& Address, IfMissing Missing)
{
    QcStoreOptions options;
    options.IfMissing = Missing == IfMissing::Create ? QcStoreMissing::Create : QcStoreMissing::Refuse;
    return std::make_unique<LabStore>(QcStore::Open(Address, options), Address);
}
