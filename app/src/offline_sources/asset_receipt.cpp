/*
 * Converts a `Receipt` to and from its JSON text; parsing looks at shape and field types, while
 * the digest's form and the stored object are checked by the code that reads the cache files.
 */
#include "app/src/offline_sources/asset_receipt.hpp"

#include "app/src/offline/json_builder.hpp"
#include "app/src/offline/record_form.hpp"
#include "base/json.hpp"

namespace velmora::offline {
namespace {

// The positions here are the indexes `parse_receipt` reads by, so reordering the names means
// changing both.
constexpr std::string_view kReceiptFields[] = {"etag", "sha256", "bytes", "media_type"};
constexpr RecordShape kReceiptShape{kReceiptFields, "struct Receipt", 4};

}  // namespace

Result<Receipt> parse_receipt(std::string_view text) {
  auto value = parse_json_value(text);
  if (!value) return fail(value.error());
  auto record = open_record(*value, kReceiptShape);
  if (!record) return fail(record.error());
  Receipt receipt;
  FieldReader read(*record);
  read.string(0, receipt.etag).string(1, receipt.sha256).u64(2, receipt.bytes).string(3, receipt.media_type);
  // Checked once after the chained reads, so a partly filled receipt is not returned.
  if (read.error()) return fail(*read.error());
  return receipt;
}

std::string receipt_document(const Receipt& receipt) {
  JsonBuilder builder;
  builder.begin_object()
      .member("etag", receipt.etag)
      .member("sha256", receipt.sha256)
      .member("bytes", receipt.bytes)
      .member("media_type", receipt.media_type)
      .end_object();
  return write_json(builder.take());
}

}  // namespace velmora::offline
