#pragma once
// The updater's error box: modal, owned by the wizard while it exists, captioned captionText,
// with the error icon and an OK button. What the user presses is not examined.
void ShowUpdaterError(const char* text);

// Error texts shown from more than one place.
// The package, or a member of it, lies outside the resource or does not decode.
constexpr char kPackageReadError[] = "RESOURCE READ ERROR";
// A memory block could not be allocated.
constexpr char kNoMemoryError[] = "Can't Allocate Memory !!";
