#pragma once

// The keys of the entries PLMSimilarOper::computeSignature appends, for readers of its output.
// Their bytes are part of the output: stored signatures and indexes hold them.
class PLMSimilarKeys {
 public:
  PLMSimilarKeys() = delete;

  // The first entry: the representation's triangle count.
  static constexpr const char* kTriangleCount = "_TriangleCount";

  // Closing entries, appended when every selected descriptor gave a signature.
  static constexpr const char* kSignature = "shconcat_signature";
  static constexpr const char* kPrecondition = "shconcat_precond";
  static constexpr const char* kCode = "shconcat_code";
  static constexpr const char* kShapeHashKey = "_ShapeHashKey";
  // Closing entry appended when every selected mirror descriptor gave a signature.
  static constexpr const char* kSignatureMirror = "shconcat_signature_mirror";

  // Per-descriptor entry keys of a specification set older than kNamedEntriesVersion.
  static constexpr const char* kLegacyPrecondition = "_PDsignature";
  static constexpr const char* kLegacySignature = "_ShapeSignature";
  // From this specification version on, a descriptor names its own two entries.
  static constexpr int kNamedEntriesVersion = 418;
  // The descriptor's specification keys whose values are the keys of its two entries.
  static constexpr const char* kPreconditionMeta = "preconditionMeta";
  static constexpr const char* kSignatureMeta = "signatureMeta";
  // The descriptor's specification key whose value joins the code concatenation.
  static constexpr const char* kDescriptorCode = "code";
};
