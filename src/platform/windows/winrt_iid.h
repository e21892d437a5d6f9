#pragma once
// Interface identifiers of parameterised Windows Runtime interfaces, computed
// as the runtime does: a name-based (version 5) UUID, SHA-1 over the fixed
// WinRT namespace identifier followed by the UTF-8 type signature.
#include <windows.h>

#include <string>
#include <string_view>

namespace vantor::platform::win {

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", lower case, as in signatures.
std::string guid_text(const GUID& g);

// The identifier of the instance whose full signature is `signature`, for
// example "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};b1)".
GUID parameterized_iid(std::string_view signature);

// "pinterface({piid};arg)" for a generic interface with one type argument.
std::string pinterface_signature(const GUID& generic_piid, std::string_view argument_signature);

}  // namespace vantor::platform::win
