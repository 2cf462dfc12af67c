#include "support/refused_files.h"

#include "image_builder.h"

namespace testing_support {

std::string RefusedFile::Text(const std::string& named) const {
  std::string out = text;
  const std::string mark = "{file}";
  if (const auto at = out.find(mark); at != std::string::npos) out.replace(at, mark.size(), named);
  return out;
}

std::vector<RefusedFile> RefusedFiles() {
  const auto bytes = [](const image::ObjectImage& img) {
    return std::string(img.bytes.begin(), img.bytes.end());
  };
  const auto sealed = [](image::ObjectImage img) {
    qv::Seal(img);
    return img;
  };
  const image::ObjectImage good = qv::BuildImage(qv::ModelPlan(3, {2, 1}));
  image::ObjectImage v12 = good;
  v12.bytes[image::kFormatVersionOffset] = 0x12;
  v12 = sealed(v12);
  image::ObjectImage v10 = good;
  v10.bytes[image::kFormatVersionOffset] = 0x10;
  v10 = sealed(v10);
  image::ObjectImage bothWrong = v12;  // signature and version: the signature speaks first
  bothWrong.bytes[image::kSignatureOffset + 1] = 'q';
  bothWrong = sealed(bothWrong);
  image::ObjectImage wrongModel = good;
  wrongModel.bytes[image::kDeviceTypeOffset] = 200;
  wrongModel = sealed(wrongModel);
  image::ObjectImage tooManySlots = good;
  tooManySlots.bytes[image::kSlotCountOffset] = 9;
  tooManySlots = sealed(tooManySlots);
  std::string packetChanged = bytes(good);
  packetChanged[image::kSlotsOffset + 2305] ^= 0x55;
  std::string fillerChanged = bytes(good);
  fillerChanged[image::kFillerOffset] = 1;

  const std::string k012 = "012-Checksum Error.  Data is corrupt in file \"{file}\".";
  const std::string k013 = "013-Can not process object code.  File format is version ";
  const std::string k014 = "014-Not proper object code file format.";
  return {
      {"zero.obj", std::string(image::kImageSize, '\0'), k014},
      {"both.obj", bytes(bothWrong), k014},
      {"model.obj", bytes(wrongModel), k014},
      {"slots.obj", bytes(tooManySlots), k014},
      {"v12.obj", bytes(v12), k013 + "1.2.  Expected version 1.1."},
      {"v10.obj", bytes(v10), k013 + "1.0.  Expected version 1.1."},
      {"corrupt.obj", packetChanged, k012},
      {"filler.obj", fillerChanged, k012},
      // A file shorter than an image is tested in the usual order on what it holds (the
      // rest zero): a file of another kind is no image, one of another format is
      // named by its version, and only an image's intact beginning makes it damaged.
      {"short.obj", bytes(good).substr(0, image::kImageSize - 1), k012},
      {"nocrc.obj", bytes(good).substr(0, image::kChecksumOffset), k012},
      {"head.obj", bytes(good).substr(0, image::kFormatVersionOffset + 1), k012},
      {"header.obj", bytes(v12).substr(0, 200), k013 + "1.2.  Expected version 1.1."},
      {"hello.obj", "hello\n", k014},
      {"empty.obj", "", k014},
  };
}

}  // namespace testing_support
