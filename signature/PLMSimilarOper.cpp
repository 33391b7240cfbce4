/*
 * Turns a 3D representation into text entries: its triangle count, two entries for each descriptor
 * that gives a result, then concatenations over the selected descriptors. computeSignature counts
 * triangles first and hands the rest to a SignatureRun, which clones the representation, opens the
 * specification set and takes one turn per descriptor. The turns share the running position in the
 * main set, the concatenated strings and the match counters, so they must run in the set's order.
 * The held objects are members, which lets one release routine serve a failed step as well as a
 * thrown error.
 */
#include "signature/PLMSimilarOper.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

#include "platform/kit/TAVError.h"
#include "platform/kit/TAVRawCollint.h"
#include "platform/kit/TAVXHContext.h"
#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAVGraphicsStream.h"
#include "platform/services/IPS_Trace.h"
#include "platform/services/PLMBasicFileUtilities.h"
#include "platform/services/PLMThumbnailUtilities.h"
#include "platform/similarity/TAVI3DSimilarDescriptor.h"
#include "platform/similarity/TAVISimilarDescriptorResult.h"
#include "platform/similarity/TAVISimilarFactory.h"
#include "signature/PLMSimilarKeys.h"

namespace {

// The copy made through the graphics stream: CloneRep, and the clone of a signature computation,
// which holds its caller's representation as read-only.
HRESULT CloneThroughStream(const TAV3DRep* source, TAV3DRep*& out) {
  if (source == nullptr) {
    std::printf("[PLM3DSimilarDNAODTHelpers::CloneRep] bad args\n");
    return E_INVALIDARG;
  }
  unsigned char* bytes = nullptr;
  int length = 0;
  // The writer allocates the buffer and leaves it to this function, which frees it with std::free,
  // so the unique_ptr below carries that deleter instead of the default delete.
  TAVWriteTsb(source, bytes, length, static_cast<TAVSettingTsb>(0), nullptr, 0);
  // Freed however the reader ends.
  const std::unique_ptr<unsigned char, void (*)(void*)> buffer(bytes, std::free);
  // The reader's result is not tested here: S_OK says only that source was not null, and a caller
  // that needs the copy must look at out.
  out = TAVReadTsb(buffer.get(), length);
  return S_OK;
}

// x truncated toward zero to 32 bits. A plain conversion of NaN or of a value outside the range
// is undefined behaviour, and both happen (an un-normalised 1000 scales to 1e10): they saturate.
int SaturatingInt32(double x) {
  // NaN compares false with both bounds below, so it has to be taken out first or it would reach
  // the cast.
  if (std::isnan(x)) return 0;
  // 2147483648 is the first value too large after truncation; 2147483647.9 still truncates to the
  // maximum and may go through the cast.
  if (x >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  // The lower bound lies one further out than the minimum because truncation goes toward zero:
  // -2147483648.5 becomes -2147483648, which fits.
  if (x <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<int>(x);
}

// x / size, with the IEEE results spelled out for an empty name list instead of dividing by 0.
double DivideBySize(double x, int size) {
  if (size != 0) return x / size;
  // These are the results of dividing by a positive zero: 0/0 and NaN/0 give NaN, and other values
  // give an infinity with the sign of x.
  if (std::isnan(x) || x == 0.0) return std::numeric_limits<double>::quiet_NaN();
  return x > 0.0 ? std::numeric_limits<double>::infinity()
                 : -std::numeric_limits<double>::infinity();
}

// Appends the number alone, with no separator; callers place blanks themselves, which lets the
// same helper build the unseparated digit string that is hashed.
void AppendNumber(TAVUnicodeString& target, double value, const char* format) {
  TAVUnicodeString text;
  text.BuildFromNum(value, format);
  target.Append(text);
}

void AppendNumber(TAVUnicodeString& target, int value, const char* format) {
  TAVUnicodeString text;
  text.BuildFromNum(value, format);
  target.Append(text);
}

// Takes the pointer by reference so that the holder itself becomes null. A second call on the same
// member then does nothing, which the overlapping failure paths rely on.
template <typename T>
void ReleaseHeld(T*& object) {
  // Cleared before the call so that nothing is released twice, whatever Release does.
  T* held = object;
  object = nullptr;
  if (held != nullptr) held->Release();
}

// Expected number of signature values of a signature name, or -1 when the name has none.
long ExpectedSignatureValues(const TAVUnicodeString& name) {
  // These counts serve a diagnostic message only; a different count does not stop the computation.
  // -1 cannot be mistaken for a real count.
  if (name == "SDD_2016") return 160;
  if (name == "ART3D_2015_surf_pca") return 128;
  if (name == "SVLF_2016_pca") return 128;
  return -1;
}

// One computeSignature call from its protected region on: what it holds and accumulates. Kept
// outside the region so that an error caught there can release exactly what is held.
class SignatureRun {
 public:
  // Keeps references to the caller's lists, so entries appended before a failure stay there;
  // nothing is rolled back.
  SignatureRun(TAVListValTAVUnicodeString& keys, TAVListValTAVUnicodeString& values)
      : keys_(keys), values_(values) {}

  HRESULT Run(const TAV3DRep* rep, TAVISimilarSpecifications* specs,
              const TAVListValTAVUnicodeString* signatureNames,
              const TAVListValTAVUnicodeString* mirrorNames);

  // The failure order: the objects of the failing step or turn, then the call's own.
  void ReleaseAfterFailure() {
    // May run more than once for a call, for instance from Fail and again from an error handler,
    // since each step clears its member. mainFactory_ is still held here only if opening the main
    // set stopped midway.
    ReleaseHeld(mainFactory_);
    ReleaseHeld(turnFactory_);
    ReleaseHeld(oneSpecSet_);
    ReleaseHeld(component_);
    ReleaseHeld(result_);
    ReleaseCallObjects();
  }

 private:
  HRESULT Fail() {
    ReleaseAfterFailure();
    return E_FAIL;
  }
  bool OpenMainSpecifications(TAVISimilarSpecifications* specs);
  bool RunTurn(int position);
  void AppendDescriptorEntries(int version);
  void ReleaseCallObjects();

  TAVListValTAVUnicodeString& keys_;
  TAVListValTAVUnicodeString& values_;

  TAV3DRep* clone_ = nullptr;
  TAV3DBagRep* bag_ = nullptr;
  // Either the caller's set or one created here; ownsMainSpecs_ tells which, and only a created
  // one is released.
  TAVISimilarSpecifications* mainSpecs_ = nullptr;
  bool ownsMainSpecs_ = false;
  TAVISimilarFactory* mainFactory_ = nullptr;
  // Number of key/value pairs for each descriptor, indexed from 1 by its position in the main set.
  TAVRawCollint pairCounts_{0};
  // Pairs taken up by the descriptors of earlier turns. With counts 12 and 10, the second turn
  // starts at offset 12 and reads positions 13 to 22. The wide type keeps the sum from overflowing
  // an int.
  long long runningOffset_ = 0;
  TAVListValTAVUnicodeString signatureNames_;
  TAVListValTAVUnicodeString mirrorNames_;
  TAVUnicodeString signatureConcat_;
  TAVUnicodeString mirrorConcat_;
  TAVUnicodeString codeConcat_;
  TAVUnicodeString preconditionConcat_;
  // Passed to the hash function in each turn that has a result; the closing entry takes what it
  // holds after the last turn.
  TAVUnicodeString hashKey_;
  // Counts descriptors whose signature name is among the selected ones. Comparing it with the size
  // of the name list decides whether the closing entries are appended.
  int signatureMatches_ = 0;
  int mirrorMatches_ = 0;

  // Objects of the current turn.
  TAVISimilarFactory* turnFactory_ = nullptr;
  TAVISimilarSpecifications* oneSpecSet_ = nullptr;
  TAVI3DSimilarDescriptor* component_ = nullptr;
  TAVISimilarDescriptorResult* result_ = nullptr;
};

// Each member is cleared before its object is given up, so if one of these calls throws, a later
// call carries on with what remains instead of destroying the same object twice.
void SignatureRun::ReleaseCallObjects() {
  if (clone_ != nullptr) {
    TAV3DRep* clone = clone_;
    clone_ = nullptr;
    clone->Destroy();
  }
  if (bag_ != nullptr) {
    TAV3DBagRep* bag = bag_;
    bag_ = nullptr;
    bag->Empty();
    bag->Destroy();
  }
  if (ownsMainSpecs_) {
    ownsMainSpecs_ = false;
    ReleaseHeld(mainSpecs_);
  }
  // A set lent by the caller is only forgotten here, never released.
  mainSpecs_ = nullptr;
}

// Leaves mainSpecs_ ready to read on true. On false, a factory or a partly made set may still be
// held, and the caller must go through Fail to release it.
bool SignatureRun::OpenMainSpecifications(TAVISimilarSpecifications* specs) {
  if (specs != nullptr) {
    IPS_Trace::Debug("[PLMSimilarOper::computeSignature] use preloaded specs!!!\n");
    mainSpecs_ = specs;
    ownsMainSpecs_ = false;
    return true;
  }
  GetSimilarFactory(&mainFactory_);
  if (mainFactory_ == nullptr) {
    std::printf(
        "[PLMSimilarOper::computeSignature] GetSpecsAndDescriptor Failed to get similar factory");
    return false;
  }
  TAVISimilarSpecifications* created = nullptr;
  const HRESULT code = mainFactory_->CreateSimilarSpecifications(&created);
  // A set given along with a failure code is still the call's to release.
  mainSpecs_ = created;
  ownsMainSpecs_ = created != nullptr;
  if (code < 0 || created == nullptr) {
    std::printf(
        "[PLMSimilarOper::computeSignature] GetSpecsAndDescriptor Failed to create similar spec");
    return false;
  }
  TAVUnicodeString path;
  PLMBasicFileUtilities::locateSimilarSpecs(path);
  mainSpecs_->LoadFromFile(path);
  // This factory is needed only to create the main set; each turn obtains its own.
  ReleaseHeld(mainFactory_);
  return true;
}

HRESULT SignatureRun::Run(const TAV3DRep* rep, TAVISimilarSpecifications* specs,
                          const TAVListValTAVUnicodeString* signatureNames,
                          const TAVListValTAVUnicodeString* mirrorNames) {
  CloneThroughStream(rep, clone_);

  if (!OpenMainSpecifications(specs)) return Fail();

  bag_ = TAV3DBagRep::CreateRep();
  if (bag_ != nullptr) bag_->AddChild(clone_);

  mainSpecs_->GetNbSpecsPerDescriptor(pairCounts_);
  int descriptorCount = 0;
  mainSpecs_->GetNbDescriptors(descriptorCount);
  IPS_Trace::Debug("[PLMSimilarOper::computeSignature] will use %d sigs!!!\n", descriptorCount);

  // Null and empty differ: null selects the three defaults, while an empty list stays empty and
  // selects no descriptor. The names are copied into the run's own lists.
  if (signatureNames != nullptr) {
    signatureNames_.Append(*signatureNames);
  } else {
    signatureNames_.Append("SDD_2016");
    signatureNames_.Append("SVLF_2016_pca");
    signatureNames_.Append("ART3D_2015_surf_pca");
  }
  if (mirrorNames != nullptr) {
    mirrorNames_.Append(*mirrorNames);
  } else {
    mirrorNames_.Append("SDD_2016_mirror");
    mirrorNames_.Append("SVLF_2016_pca_mirror");
    mirrorNames_.Append("ART3D_2015_surf_pca_mirror");
  }

  // The concatenations grow in the order of the main set, not in the order of the selected names.
  // One failed turn ends the whole call, though entries of earlier turns remain in the lists.
  for (int j = 1; j <= descriptorCount; ++j) {
    if (!RunTurn(j)) return Fail();
  }

  // The test is for equality, so with three names exactly three matches are needed: two, or four
  // because a name occurs in two descriptors, append nothing. An empty name list meets it with
  // zero matches and gives empty concatenations.
  if (signatureMatches_ == signatureNames_.Size()) {
    keys_.Append(PLMSimilarKeys::kSignature);
    values_.Append(signatureConcat_);
    keys_.Append(PLMSimilarKeys::kPrecondition);
    values_.Append(preconditionConcat_);
    keys_.Append(PLMSimilarKeys::kCode);
    values_.Append(codeConcat_);
    keys_.Append(PLMSimilarKeys::kShapeHashKey);
    values_.Append(hashKey_);
  }
  // Decided apart from the block above: either group of closing entries can appear without the
  // other.
  if (mirrorMatches_ == mirrorNames_.Size()) {
    keys_.Append(PLMSimilarKeys::kSignatureMirror);
    values_.Append(mirrorConcat_);
  }

  // The objects of the turns were released at the end of each turn, so only the clone, the bag and
  // an owned set are left.
  ReleaseCallObjects();
  return S_OK;
}

// Copies one descriptor's pairs into a set of its own, resolves its resource files, creates the
// component for its family and appends its entries. On false the turn's objects stay in their
// members for Fail to release.
bool SignatureRun::RunTurn(int position) {
  const std::clock_t start = std::clock();

  GetSimilarFactory(&turnFactory_);
  if (turnFactory_ == nullptr) {
    std::printf("[PLMSimilarOper::computeSignature] GetSimilarFactory failed!!!\n");
    return false;
  }
  // A fresh set for each turn means a descriptor sees its own pairs only, with no keys left from
  // the one before.
  const HRESULT created = turnFactory_->CreateSimilarSpecifications(&oneSpecSet_);
  if (created < 0 || oneSpecSet_ == nullptr) {
    std::printf(
        "[PLMSimilarOper::computeSignature] CreateSimilarSpecifications Failed to create similar "
        "piOneSpecSet");
    return false;
  }

  int version = 0;
  mainSpecs_->GetVersion(version);
  const int pairCount = pairCounts_[position];
  IPS_Trace::Debug(
      "[PLMSimilarOper::computeSignature] myVersionIs %d ----- %d specs for this descriptor\n",
      version, pairCount);

  TAVUnicodeString family;
  TAVUnicodeString name;
  TAVUnicodeString code;
  for (int k = 1; k <= pairCount; ++k) {
    // A position beyond what an int can name exists in no set; its pair stays empty.
    const long long where = runningOffset_ + k;
    const int at =
        where >= 1 && where <= std::numeric_limits<int>::max() ? static_cast<int>(where) : 0;
    TAVUnicodeString key;
    TAVUnicodeString value;
    mainSpecs_->GetKeyValueAt(at, key, value);
    oneSpecSet_->SetValue(key, value);
    // These three are picked up while copying: the family chooses the component below, the name
    // and code only feed the timing trace. If a key occurs twice, the later value counts.
    if (key == "family") family = value;
    if (key == "name") name = value;
    if (key == "code") code = value;
  }
  IPS_Trace::Debug("[PLMSimilarOper::computeSignature] descFamilyIs = %s", family.ConvertToChar());

  TAVUnicodeString resourceValue;
  // Replaces resource names by their located paths in the turn's set. This has to come before
  // GenerateDescriptor, which is given that set; keys whose lookup fails are skipped.
  for (const char* resourceKey : {"GMMfile", "Sigfile", "Matfile"}) {
    const TAVUnicodeString key(resourceKey);
    if (oneSpecSet_->GetValue(key, resourceValue) >= 0) {
      TAVUnicodeString located;
      PLMBasicFileUtilities::locateSimilarResource(resourceValue, located);
      oneSpecSet_->SetValue(key, located);
      // The variable is shared by the three keys, so it is emptied to keep one key's value from
      // carrying over to the next.
      resourceValue = "";
    }
  }
  // Advances before the family is looked at, because a removed family's pairs still occupy
  // positions in the main set. Without this step the next turn would read those pairs as its own.
  runningOffset_ += pairCount;

  // Starting from a failure code makes an unknown family fail the turn, and with it the call,
  // since no branch below replaces it.
  HRESULT instantiated = E_FAIL;
  bool removedFamily = false;
  void* made = nullptr;
  if (family == "ART3D") {
    instantiated = TAVInstantiateComponent("SimilarARTLate", IID_TAVI3DSimilarDescriptor, &made);
    // Stored in the member before the code is checked, so a component handed over along with a
    // failure code is still released.
    component_ = static_cast<TAVI3DSimilarDescriptor*>(made);
    IPS_Trace::Debug(
        "[PLMSimilarOper::computeSignature] ComputeART3Dsignature TAVInstantiateComponent");
  }
  if (family == "SVLF") {
    instantiated = TAVInstantiateComponent("SimilarSVLFLate", IID_TAVI3DSimilarDescriptor, &made);
    component_ = static_cast<TAVI3DSimilarDescriptor*>(made);
    IPS_Trace::Debug(
        "[PLMSimilarOper::computeSignature] ComputeSVLFsignature TAVInstantiateComponent");
  }
  if (family == "SDD") {
    instantiated = TAVInstantiateComponent("SimilarSDDLate", IID_TAVI3DSimilarDescriptor, &made);
    component_ = static_cast<TAVI3DSimilarDescriptor*>(made);
    IPS_Trace::Debug(
        "[PLMSimilarOper::computeSignature] ComputeSDDsignature TAVInstantiateComponent "
        "!!!!!!!!!! \n");
  }
  if (family == "CNN") {
    // The family's descriptor is gone: its turn gives no entries and the others still count.
    removedFamily = true;
    IPS_Trace::Debug("===================================================");
    IPS_Trace::Debug("    PACKAGING ZRQ ==== DeepLearning was removed!");
    IPS_Trace::Debug("===================================================");
  }

  // A removed family skips both the check and the entries. If its signature name is among the
  // selected ones, the match count falls short and the closing entries are left out.
  if (!removedFamily) {
    if (instantiated < 0 || component_ == nullptr) {
      std::printf("[PLMSimilarOper::computeSignature] Failed to instanciate the descriptor\n");
      return false;
    }
    AppendDescriptorEntries(version);
  }

  // The four members must be null when the next turn starts, as its calls write new pointers into
  // them and would otherwise lose the objects still held.
  ReleaseHeld(oneSpecSet_);
  ReleaseHeld(turnFactory_);
  ReleaseHeld(component_);
  ReleaseHeld(result_);
  const std::clock_t end = std::clock();
  // Converts clock ticks to milliseconds: 250000 ticks at 1000000 per second give 250.
  const float elapsed = static_cast<float>(end - start) * 1000 / CLOCKS_PER_SEC;
  IPS_Trace::Debug(
      "[PLMSimilarOper::computeSignature] computeDescriptor %s family %s code %s in %f "
      "milliSeconds\n",
      name.ConvertToChar(), family.ConvertToChar(), code.ConvertToChar(),
      static_cast<double>(elapsed));
  return true;
}

// Appends two key/value pairs, precondition then signature, and feeds the concatenations when the
// name is selected. Without a result it appends nothing and the turn still succeeds, but a
// selected descriptor then counts as unmatched.
void SignatureRun::AppendDescriptorEntries(int version) {
  component_->GenerateDescriptor(clone_, oneSpecSet_, &result_);
  if (result_ == nullptr) {
    std::printf("[PLMSimilarOper::computeSignature] GenerateDescriptor fail !!!!!!!!!! \n");
    return;
  }
  const TAVUnicodeString blank(" ");

  // Precondition string; a failed read ends it, with the blank that follows it.
  TAVUnicodeString precondition;
  unsigned preconditionCount = 0;
  HRESULT last = result_->GetNbPreconditionValues(preconditionCount);
  for (unsigned i = 0; i < preconditionCount && last >= 0; ++i) {
    float value = 0.0f;
    last = result_->GetPreconditionValue(i, value);
    if (last >= 0) AppendNumber(precondition, static_cast<double>(value), "%g");
    // The subtraction is unsigned, but with a count of 0 the loop body never runs, so it cannot
    // wrap around.
    if (i != preconditionCount - 1) precondition.Append(blank);
  }

  // A version 417 set gets the fixed older keys, 418 and later take the key from the descriptor's
  // own specifications. The same test is repeated for the signature entry, and both must agree.
  if (version >= PLMSimilarKeys::kNamedEntriesVersion) {
    TAVUnicodeString key;
    oneSpecSet_->GetValue(PLMSimilarKeys::kPreconditionMeta, key);
    keys_.Append(key);
  } else {
    keys_.Append(PLMSimilarKeys::kLegacyPrecondition);
  }
  values_.Append(precondition);

  // Sum of absolute values in single precision; the formatting pass below goes on with the code
  // the sum left, so a failed read here leaves every signature string empty.
  unsigned signatureCount = 0;
  last = result_->GetNbSignatureValues(signatureCount);
  // The precision is part of the result: summing in double could change the last digits of the
  // quotients, and through them the strings and the hash.
  float sum = 0.0f;
  for (unsigned i = 0; i < signatureCount && last >= 0; ++i) {
    float value = 0.0f;
    last = result_->GetSignatureValue(i, value);
    if (last >= 0) sum += std::fabs(value);
  }

  TAVUnicodeString normalised;
  TAVUnicodeString integers;
  TAVUnicodeString perName;
  const int nameCount = signatureNames_.Size();
  for (unsigned i = 0; i < signatureCount && last >= 0; ++i) {
    float value = 0.0f;
    last = result_->GetSignatureValue(i, value);
    if (last >= 0) {
      double x = value;
      // Signatures whose absolute values add up to almost nothing stay unscaled, which also rules
      // out a division by zero.
      if (sum > 1e-5f) x = x / sum;
      // For values 2 and -6 the sum is 8 and x is 0.25, then -0.75. The integers string becomes
      // 2500000-7500000 without separators, the normalised one "0.25 -0.75", and with three
      // selected names the per-name one "0.0833333 -0.25".
      AppendNumber(integers, SaturatingInt32(x * 10000000.0), "%d");
      AppendNumber(normalised, x, "%g");
      // Dividing by the number of names gives each selected descriptor an equal share: with three
      // normalised ones, the absolute values of the whole concatenation add up to about 1. Mirror
      // strings use this same divisor, not the number of mirror names.
      AppendNumber(perName, DivideBySize(x, nameCount), "%g");
    }
    if (i != signatureCount - 1) {
      normalised.Append(blank);
      perName.Append(blank);
    }
  }

  // The hash is taken over the scaled integers, not the printed decimals, so what lies beyond the
  // seventh decimal of x is cut off first. It is computed for older sets too.
  PLMBasicFileUtilities::computeMD5FromString(integers, hashKey_);

  if (version >= PLMSimilarKeys::kNamedEntriesVersion) {
    TAVUnicodeString signatureName;
    oneSpecSet_->GetValue(PLMSimilarKeys::kSignatureMeta, signatureName);
    keys_.Append(signatureName);

    const long expected = ExpectedSignatureValues(signatureName);
    // A wrong count is reported but changes nothing else: the entries and concatenations are still
    // built from the values received.
    if (expected >= 0 && static_cast<long>(signatureCount) != expected) {
      std::printf(
          "[PLMSimilarOper::computeSignature] ERROR fail ---- GOTtheKey %s but inconsistent dim it "
          "is %d !!!!!!!!!!! \n",
          signatureName.ConvertToChar(), static_cast<int>(signatureCount));
    }

    if (signatureNames_.Locate(signatureName, 1) > 0) {
      if (signatureName.Compare("ART3D_2015_surf_pca") == 2) preconditionConcat_ = precondition;
      // Counts matches so far, not turns, so unselected descriptors in between do not matter. With
      // three names the first two matches are followed by a separator and the third is not, giving
      // codes of the form a-b-c.
      const bool moreToCome = signatureMatches_ < nameCount - 1;
      if (moreToCome) perName.Append(blank);
      signatureConcat_.Append(perName);
      TAVUnicodeString codeValue;
      oneSpecSet_->GetValue(PLMSimilarKeys::kDescriptorCode, codeValue);
      codeConcat_.Append(codeValue);
      if (moreToCome) codeConcat_.Append("-");
      ++signatureMatches_;
    }
    // Each mirror part is followed by a blank, the last one included, so this concatenation ends
    // in a blank where the plain one does not.
    if (mirrorNames_.Locate(signatureName, 1) > 0) {
      mirrorConcat_.Append(perName);
      mirrorConcat_.Append(blank);
      ++mirrorMatches_;
    }
    IPS_Trace::Debug("[PLMSimilarOper::computeSignature] descriptor computation succeeded! %s:",
                     normalised.ConvertToChar());
  } else {
    // No signature name is read for older sets, so nothing is matched and, unless a name list is
    // empty, its closing entries are not appended.
    keys_.Append(PLMSimilarKeys::kLegacySignature);
  }

  // One append serves both branches above, each of which added exactly one key, and so keeps the
  // two lists in step.
  values_.Append(normalised);
  IPS_Trace::Debug("[PLMSimilarOper::computeSignature] descriptor computation succeeded! %s",
                   normalised.ConvertToChar());
}

}  // namespace

PLMSimilarOper::PLMSimilarOper() = default;

PLMSimilarOper::PLMSimilarOper(const PLMSimilarOper& /*other*/) {}

PLMSimilarOper::~PLMSimilarOper() = default;

PLMSimilarOper& PLMSimilarOper::operator=(const PLMSimilarOper& /*other*/) {
  return *this;
}

HRESULT PLMSimilarOper::CloneRep(TAV3DRep* source, TAV3DRep*& out) {
  return CloneThroughStream(source, out);
}

HRESULT PLMSimilarOper::computeSignature(const TAV3DRep* rep, TAVListValTAVUnicodeString& keys,
                                         TAVListValTAVUnicodeString& values,
                                         TAVISimilarSpecifications* specs,
                                         TAVListValTAVUnicodeString* signatureNames,
                                         TAVListValTAVUnicodeString* mirrorNames) {
  IPS_Trace::Debug(
      "[PLMSimilarOper::computeSignature] je commence !!!! "
      "!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!");
  // A null argument flushes all open output streams, so text printed so far is out before the
  // triangle count starts.
  std::fflush(nullptr);
  const int nbTriangles = static_cast<int>(PLMThumbnailUtilities::countTriangles(rep));
  IPS_Trace::Debug("[PLMSimilarOper::computeSignature] PLMThumbnailUtilities::CountTriangles = %d",
                   nbTriangles);
  std::fflush(nullptr);

  // Added before the count is checked, so even a call that fails for lack of triangles leaves this
  // one entry in the lists.
  keys.Append(PLMSimilarKeys::kTriangleCount);
  TAVUnicodeString count;
  count.BuildFromNum(nbTriangles, "%d");
  values.Append(count);

  // Returns before anything is cloned or created, so there is nothing to release on this path.
  if (nbTriangles <= 0) {
    std::printf(
        "[PLMSimilarOper::computeSignature] nbTriangles is 0 ... this doc is not 3D ... abort 3D "
        "descriptor computation\n");
    std::fflush(nullptr);
    return E_FAIL;
  }

  SignatureRun run(keys, values);
  HRESULT result = E_FAIL;
  TAVXHContext context;
  TAV_TRY(context) {
    result = run.Run(rep, specs, signatureNames, mirrorNames);
  }
  TAV_CATCH(context, error) {
    _err_cleaner_ cleaner(error);
    // Has to come before the error is thrown on, because that leaves the function. If Run had
    // already released something, its members are null and are passed over.
    run.ReleaseAfterFailure();
    error->Throw(nullptr, 0, nullptr);
  }
  TAV_END_TRY
  catch (...) {
    // Not a platform error, but nothing the call holds may leak either.
    run.ReleaseAfterFailure();
    throw;
  }
  return result;
}

// The return code is not passed on: out receives whatever entries were appended, so a
// representation counted at 0 triangles gives just "0".
void PLMSimilarOper::computeSignatureForJSONQuery(const TAV3DRep* rep, TAVUnicodeString& out) {
  TAVListValTAVUnicodeString keys;
  TAVListValTAVUnicodeString values;
  computeSignature(rep, keys, values, nullptr, nullptr, nullptr);
  out = "";
  const int count = keys.Size();
  const TAVUnicodeString blank(" ");
  for (int i = 1; i <= count; ++i) {
    out.Append(values[i]);
    // Values contain blanks themselves and may be empty, so the joined text cannot be split back
    // into entries by blanks alone.
    if (i < count) out.Append(blank);
  }
}
