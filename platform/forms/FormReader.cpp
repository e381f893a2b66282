#include "forms/FormReader.h"

#include "forms/Form.h"

TComponent* TFormReader::Owner() const
{
    return &FForm;
}

TControl* TFormReader::Parent() const
{
    return &FForm;
}

TComponent* TFormReader::FindComponent(const std::string& Name) const
{
    return FForm.FindComponent(Name);
}

void TFormReader::Finish()
{
    auto fixups = std::move(FFixups);
    for (const auto& fixup : fixups)
        fixup();
    for (TComponent* component : FCreated)
        component->Loaded();
    FForm.Loaded();
}
