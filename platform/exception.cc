/*
 * Builds the platform's standard error texts and throws the matching exception class; every raiser
 * is declared noreturn, so a caller can use one as the last statement of a failing branch. File
 * errors end with the C library's text for the errno value that the caller passes in.
 */
#include "platform/exception.h"

#include <cstring>

namespace platform {

namespace {

// The text is copied into a std::string at once, because strerror may reuse its buffer on the next
// call.
std::string SystemText(int error_number) {
  return std::strerror(error_number);
}

}  // namespace

void RaiseOpenError(std::string_view path, int error_number) {
  throw EFOpenError("Cannot open file \"" + std::string(path) + "\". " + SystemText(error_number));
}

// Forwards to the string overload, so the wording of a create error lives in one place.
void RaiseCreateError(std::string_view path, int error_number) {
  RaiseCreateError(path, SystemText(error_number));
}

void RaiseCreateError(std::string_view path, std::string_view reason) {
  throw EFCreateError("Cannot create file \"" + std::string(path) + "\". " + std::string(reason));
}

void RaiseReadError() {
  throw EReadError("Stream read error");
}

void RaiseWriteError(int error_number) {
  throw EWriteError("Stream write error. " + SystemText(error_number));
}

void RaiseInvalidBitmap() {
  throw EInvalidGraphic("Bitmap image is not valid");
}

void RaiseInvalidPixelFormat() {
  throw EInvalidGraphic("Invalid pixel format");
}

void RaiseOutOfResources() {
  throw EOutOfResources("Out of system resources");
}

void RaiseOutOfMemory() {
  throw EOutOfMemory("Out of memory");
}

void RaiseInvalidCast() {
  throw EInvalidCast("Invalid class typecast");
}

void RaiseConvertError(std::string_view source_class, std::string_view dest_class) {
  throw EConvertError("Cannot assign a " + std::string(source_class) + " to a " +
                      std::string(dest_class));
}

}  // namespace platform
