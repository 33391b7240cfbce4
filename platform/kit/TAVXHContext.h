#pragma once

#include "platform/kit/TAVError.h"
#include "platform/kit/VarnexPlatformExport.h"

// The context of one protected region. The region is a try block; an error raised inside it
// reaches the region's catch, which records it here:
//
//   TAVXHContext context;
//   TAV_TRY(context) {
//     ...work that may raise...
//   } TAV_CATCH(context, error) {
//     _err_cleaner_ cleaner(error);
//     ...release what the region holds...
//     error->Throw(nullptr, 0, nullptr);  // pass the same error on to the caller
//   } TAV_END_TRY
class VARNEX_PLATFORM_API TAVXHContext {
 public:
  TAVXHContext() = default;
  TAVXHContext(const TAVXHContext&) = delete;
  TAVXHContext& operator=(const TAVXHContext&) = delete;

  // The error the region caught, or null while none was.
  TAVError* GetError() const { return error_; }
  void SetError(TAVError* error) { error_ = error; }

 private:
  TAVError* error_ = nullptr;
};

#define TAV_TRY(context) try
#define TAV_CATCH(context, error) \
  catch (TAVError * error) {      \
    (context).SetError(error);
#define TAV_END_TRY }
