// Internal to the store: the text forms it reads and writes.
#pragma once

#include "core/DateTimeText.h"
#include "rules/RuleVocabulary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The byte length of the valid UTF-8 character at the start of Text that is
// no control character (C0, DEL, C1), or 0 when there is none: an invalid,
// overlong or cut sequence, a surrogate, a code beyond U+10FFFF.
std::size_t NameCharacter(std::string_view Text);

// Refuses a name the store would keep (a run, an analyte, a lot, an
// instrument, a level; What says which) unless it is valid UTF-8 without
// control characters, so that both engines take the same names and every
// name can be shown and typed again. EDatabaseError (Refused); the message
// shows the name with what is refused written as \xHH.
void CheckName(std::string_view What, std::string_view Name);

// Levels in level order: numerically when every one is a number, else as text.
void SortLevels(std::vector<std::string>& Levels);

// A rule set as stored: RuleSeverities::ToString's "reject 1-3s,2-2s; warn 1-2s".
std::string RuleSetText(const RuleSeverities& Rules);
// Throws EDatabaseError (Corrupt) for text that is not one.
RuleSeverities ParseRuleSetText(std::string_view Text);
