#include "FieldDefs.h"

void TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required)
{
    FItems.push_back(TFieldDef{Name, DataType, Size, Required});
}

void TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options)
{
    FItems.push_back(TIndexDef{Name, Fields, Options});
}
