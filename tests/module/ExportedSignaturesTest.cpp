// The exported operations have exactly the types the host application is built against: a caller
// compiled from the documented declarations must link, so parameter constness, const members and
// return types are pinned here at compile time, on every target.
#include <type_traits>

#include "lightspecs/OPHoleConfig.h"
#include "lightspecs/OPLightSpecs.h"
#include "lightspecs/OPSectionConfig.h"
#include "lightspecs/PLMHoleSpec.h"
#include "lightspecs/TAVListValPLMHoleSpec.h"
#include "module/VarnexModule.h"
#include "signature/PLMSimilarOper.h"

namespace {

// The value is true for every instance; the check lies in whether the second argument is accepted
// as a constant of type Expected. A different signature makes the template argument invalid and
// the build stops. The same happens if a member moves to a base class, because its address then
// has the base's member type.
template <typename Expected, Expected>
struct Pinned : std::true_type {};
// Compiles only when member (or function) has exactly the type Expected.
#define VARNEX_PIN(Expected, member) static_assert(Pinned<Expected, &member>::value, #member)

// The module marker.
VARNEX_PIN(int (*)(), ORVANTIQ_KOV2_INTERNAL_Varnex);

// PLMSimilarOper: static operations.
VARNEX_PIN(HRESULT (*)(TAV3DRep*, TAV3DRep*&), PLMSimilarOper::CloneRep);
// Static members have plain function pointer types, hence (*) without a class name; making one
// non-static would break its pin.
VARNEX_PIN(HRESULT (*)(const TAV3DRep*, TAVListValTAVUnicodeString&, TAVListValTAVUnicodeString&,
                       TAVISimilarSpecifications*, TAVListValTAVUnicodeString*,
                       TAVListValTAVUnicodeString*),
           PLMSimilarOper::computeSignature);
// Gives no HRESULT, so unlike with computeSignature the caller gets no status back.
VARNEX_PIN(void (*)(const TAV3DRep*, TAVUnicodeString&),
           PLMSimilarOper::computeSignatureForJSONQuery);
VARNEX_PIN(PLMSimilarOper& (PLMSimilarOper::*)(const PLMSimilarOper&), PLMSimilarOper::operator=);
static_assert(std::has_virtual_destructor_v<PLMSimilarOper>);
// A constructor has no address to pin, so a trait stands in for it.
static_assert(std::is_copy_constructible_v<PLMSimilarOper>);

// PLMHoleSpec.
VARNEX_PIN(void (PLMHoleSpec::*)(const PLMHoleSpec&), PLMHoleSpec::operator=);
VARNEX_PIN(unsigned char (PLMHoleSpec::*)(const PLMHoleSpec&) const, PLMHoleSpec::operator==);
VARNEX_PIN(unsigned char (PLMHoleSpec::*)(const PLMHoleSpec&) const, PLMHoleSpec::operator!=);
// Adding const here would look harmless in source, but it changes the member's type and, with
// common compilers, the symbol callers link to.
VARNEX_PIN(unsigned char (PLMHoleSpec::*)(const PLMHoleSpec&),
           PLMHoleSpec::compareTessellationSpec);
VARNEX_PIN(void (PLMHoleSpec::*)(), PLMHoleSpec::dump);
VARNEX_PIN(void (PLMHoleSpec::*)(TAVUnicodeString&), PLMHoleSpec::getFormattedRadius);
VARNEX_PIN(int (PLMHoleSpec::*)(), PLMHoleSpec::getNumberOfInstanceCount);
VARNEX_PIN(void (PLMHoleSpec::*)(), PLMHoleSpec::incrementInstanceCount);
static_assert(std::is_copy_constructible_v<PLMHoleSpec>);

// TAVListValPLMHoleSpec.
using HoleList = TAVListValPLMHoleSpec;
// Only shows that one or two ints are accepted; the exact parameter types stay unchecked.
static_assert(std::is_constructible_v<HoleList, int> &&
              std::is_constructible_v<HoleList, int, int>);
VARNEX_PIN(HoleList& (HoleList::*)(const HoleList&), HoleList::operator=);
VARNEX_PIN(int (HoleList::*)(const HoleList&) const, HoleList::operator==);
VARNEX_PIN(int (HoleList::*)(const HoleList&) const, HoleList::operator!=);
// operator[] is overloaded on const, so each form is checked through the type of a call: writable
// from a modifiable list, read-only from a const one.
static_assert(std::is_same_v<decltype(std::declval<HoleList&>()[1]), PLMHoleSpec&>);
static_assert(std::is_same_v<decltype(std::declval<const HoleList&>()[1]), const PLMHoleSpec&>);
// The cast picks one of the two Append overloads and does not compile if neither has this
// signature.
static_assert(Pinned<void (HoleList::*)(const HoleList&),
                     static_cast<void (HoleList::*)(const HoleList&)>(&HoleList::Append)>::value);
static_assert(
    Pinned<void (HoleList::*)(const PLMHoleSpec&),
           static_cast<void (HoleList::*)(const PLMHoleSpec&)>(&HoleList::Append)>::value);
VARNEX_PIN(int (HoleList::*)(const PLMHoleSpec&, int) const, HoleList::Locate);
VARNEX_PIN(int (HoleList::*)(const HoleList&), HoleList::Remove);
VARNEX_PIN(void (HoleList::*)(TAVCollec::MemoryHandling), HoleList::RemoveAll);
VARNEX_PIN(void (HoleList::*)(int), HoleList::RemovePosition);
VARNEX_PIN(int (HoleList::*)(const PLMHoleSpec&), HoleList::RemoveValue);
VARNEX_PIN(int (HoleList::*)() const, HoleList::Size);

// OPHoleConfig.
VARNEX_PIN(void (OPHoleConfig::*)(const OPHoleConfig&), OPHoleConfig::operator=);
VARNEX_PIN(TAVListValPLMHoleSpec* (OPHoleConfig::*)(), OPHoleConfig::getHoleList);
VARNEX_PIN(void (OPHoleConfig::*)(), OPHoleConfig::reset);
// The parameter is a modifiable reference, so neither a const list nor a temporary can be passed.
VARNEX_PIN(void (OPHoleConfig::*)(TAVListValPLMHoleSpec&), OPHoleConfig::setHoleList);
VARNEX_PIN(void (OPHoleConfig::*)(TAVMathBox&), OPHoleConfig::updateBB);

// OPSectionConfig.
VARNEX_PIN(void (OPSectionConfig::*)(const OPSectionConfig&), OPSectionConfig::operator=);
VARNEX_PIN(void (OPSectionConfig::*)(), OPSectionConfig::clearSections);
// The getters and setters use the same raw pointer type, which says nothing about who owns the
// cuboid.
VARNEX_PIN(TAV3DCuboidRep* (OPSectionConfig::*)(), OPSectionConfig::getSectionOx);
VARNEX_PIN(TAV3DCuboidRep* (OPSectionConfig::*)(), OPSectionConfig::getSectionOy);
VARNEX_PIN(TAV3DCuboidRep* (OPSectionConfig::*)(), OPSectionConfig::getSectionOz);
VARNEX_PIN(void (OPSectionConfig::*)(TAV3DCuboidRep*), OPSectionConfig::setSectionOx);
VARNEX_PIN(void (OPSectionConfig::*)(TAV3DCuboidRep*), OPSectionConfig::setSectionOy);
VARNEX_PIN(void (OPSectionConfig::*)(TAV3DCuboidRep*), OPSectionConfig::setSectionOz);
static_assert(std::has_virtual_destructor_v<OPSectionConfig>);

// OPLightSpecs: every reference parameter but the assignment's source is modifiable, no operation
// is a const member.
VARNEX_PIN(void (OPLightSpecs::*)(const OPLightSpecs&), OPLightSpecs::operator=);
// getBB and updateBB have the same type, as do the two matrix operations below, so a mix-up within
// a pair would not be caught here.
VARNEX_PIN(void (OPLightSpecs::*)(TAVMathBox&), OPLightSpecs::getBB);
VARNEX_PIN(void (OPLightSpecs::*)(TAVMathBox&), OPLightSpecs::updateBB);
// The spelling Repostion is part of the exported name and has to stay.
VARNEX_PIN(void (OPLightSpecs::*)(TAVMathTransformation&), OPLightSpecs::getRepostionMatrix);
VARNEX_PIN(void (OPLightSpecs::*)(TAVMathTransformation&), OPLightSpecs::updateRepostionMatrix);
// The pointer is to const, and getHoleList is not a const member, so callers cannot reach the list
// through it. Changes go in through updateHoleConfig.
VARNEX_PIN(const OPHoleConfig* (OPLightSpecs::*)(), OPLightSpecs::getHoleConfig);
VARNEX_PIN(void (OPLightSpecs::*)(OPHoleConfig&), OPLightSpecs::updateHoleConfig);
// In contrast to the hole configuration, this one is handed out modifiable, so its non-const
// getters and setters can be called directly.
VARNEX_PIN(OPSectionConfig* (OPLightSpecs::*)(), OPLightSpecs::getSectionConfig);
VARNEX_PIN(void (OPLightSpecs::*)(), OPLightSpecs::reset);
VARNEX_PIN(void (OPLightSpecs::*)(TAVListValTAVUnicodeString&, TAVListValTAVUnicodeString&,
                                  TAVMathPoint&, TAVMathPoint&),
           OPLightSpecs::updateSectionConfig);
// The absence is pinned as well: a virtual destructor would change how host code destroys these
// objects.
static_assert(!std::has_virtual_destructor_v<OPLightSpecs>);

#undef VARNEX_PIN

}  // namespace
