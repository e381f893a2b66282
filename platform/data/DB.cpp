#include "DB.h"

const char* FieldTypeName(TFieldType Type) noexcept
{
    switch (Type) {
    case ftString: return "String";
    case ftInteger: return "Integer";
    case ftFloat: return "Float";
    case ftCurrency: return "Currency";
    case ftDateTime: return "DateTime";
    case ftUnknown: break;
    }
    return "Unknown";
}
