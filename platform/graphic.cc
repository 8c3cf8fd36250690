/*
 * Implements the default assign protocol, where Assign hands off to the source's AssignTo and the
 * base AssignTo raises a conversion error naming both classes, and routes file loading and saving
 * through the stream methods.
 */
#include "platform/graphic.h"

#include "platform/exception.h"
#include "platform/file_replace.h"

namespace platform {

void TPersistent::Assign(const TPersistent& source) {
  source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& dest) const {
  RaiseConvertError(ClassName(), dest.ClassName());
}

void TGraphic::LoadFromFile(const std::string& path) {
  TFileStream stream(path, TFileStream::Mode::kOpenRead);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& path, const std::optional<FileIdentity>& expected) {
  // SaveToStream writes into the stream that ReplaceFile supplies, and ReplaceFile decides whether
  // that output replaces the file at path.
  ReplaceFile(
      path, [this](TStream& stream) { SaveToStream(stream); }, expected);
}

}  // namespace platform
