#pragma once

#include "module/VarnexExport.h"
#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/kit/TAVResult.h"
#include "platform/kit/TAVUnicodeString.h"
#include "platform/scene/TAV3DRep.h"
#include "platform/similarity/TAVISimilarSpecifications.h"

// The shape-signature operations. All static; an object has no state.
class VARNEX_API PLMSimilarOper {
 public:
  PLMSimilarOper();
  PLMSimilarOper(const PLMSimilarOper& other);
  virtual ~PLMSimilarOper();
  // Changes nothing and returns this object.
  PLMSimilarOper& operator=(const PLMSimilarOper& other);

  // Appends to keys and values, in step, the triangle count of rep and its shape signature as the
  // descriptors of the main specification set give it (specs when not null, otherwise the default
  // specification file). signatureNames and mirrorNames select the descriptors of the closing
  // concatenations; null selects the defaults. S_OK when the computation reached its end, E_FAIL
  // when it failed; a platform error raised during the computation reaches the caller after
  // everything the call holds is released. The caller's names and set are not changed.
  static HRESULT computeSignature(const TAV3DRep* rep, TAVListValTAVUnicodeString& keys,
                                  TAVListValTAVUnicodeString& values,
                                  TAVISimilarSpecifications* specs,
                                  TAVListValTAVUnicodeString* signatureNames,
                                  TAVListValTAVUnicodeString* mirrorNames);

  // Sets out to a new copy of source made through the graphics stream (null when the stream gives
  // none) and gives S_OK; E_INVALIDARG, out untouched, when source is null. source is only read;
  // the parameter is not const because callers are built against that exact signature.
  static HRESULT CloneRep(TAV3DRep* source, TAV3DRep*& out);

  // Replaces out with the values computeSignature gives with every default, joined by one blank.
  static void computeSignatureForJSONQuery(const TAV3DRep* rep, TAVUnicodeString& out);
};
