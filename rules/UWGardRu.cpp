#include "UWGardRu.h"
