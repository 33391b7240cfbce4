# Installs the two libraries, their public headers, the data directory, a CMake package
# (find_package(Varnex) gives Varnex::Varnex) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS Varnex varnex_platform EXPORT VarnexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The public headers, by name: those of exported classes and functions and what they include.
# Not shipped: the descriptors (reached through TAVInstantiateComponent only), the load step and
# every detail/ folder, whose symbols the libraries do not export.
set(VARNEX_PUBLIC_HEADERS
  lightspecs/OPHoleConfig.h
  lightspecs/OPLightSpecs.h
  lightspecs/OPSectionConfig.h
  lightspecs/PLMHoleSpec.h
  lightspecs/TAVListValPLMHoleSpec.h
  module/VarnexExport.h
  module/VarnexModule.h
  platform/kit/TAVCollec.h
  platform/kit/TAVCollecRoot.h
  platform/kit/TAVError.h
  platform/kit/TAVListValTAVUnicodeString.h
  platform/kit/TAVRawCollPV.h
  platform/kit/TAVRawCollint.h
  platform/kit/TAVResult.h
  platform/kit/TAVUnicodeString.h
  platform/kit/TAVXHContext.h
  platform/kit/VarnexPlatformExport.h
  platform/math/TAVMathBox.h
  platform/math/TAVMathPoint.h
  platform/math/TAVMathPointf.h
  platform/math/TAVMathTransformation.h
  platform/math/TAVMathVector.h
  platform/math/TAVMathVectorf.h
  platform/scene/TAV3DBagRep.h
  platform/scene/TAV3DCuboidRep.h
  platform/scene/TAV3DMeshRep.h
  platform/scene/TAV3DRep.h
  platform/scene/TAVGraphicsStream.h
  platform/scene/TAVRep.h
  platform/scene/TAVSceneTriangles.h
  platform/services/IPS_Trace.h
  platform/services/PLMBasicFileUtilities.h
  platform/services/PLMThumbnailUtilities.h
  platform/similarity/TAVComponentRegistry.h
  platform/similarity/TAVI3DSimilarDescriptor.h
  platform/similarity/TAVISimilarDescriptorResult.h
  platform/similarity/TAVISimilarFactory.h
  platform/similarity/TAVISimilarSpecifications.h
  platform/similarity/TAVIUnknown.h
  platform/similarity/TAVRefCounted.h
  platform/similarity/TAVSimilarDescriptorResult.h
  platform/similarity/TAVSimilarFactory.h
  platform/similarity/TAVSimilarFactoryProvider.h
  platform/similarity/TAVSimilarSpecifications.h
  signature/PLMSimilarOper.h)
foreach(header ${VARNEX_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnex/${dir})
endforeach()

# The parts library and its API (built with the tool): headers under include/varnex/varnex/, so
# that programs include "varnex/Part.h" with the same include directory as the rest.
if(TARGET varnex_parts)
  install(TARGETS varnex_parts EXPORT VarnexTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(VARNEX_PARTS_PUBLIC_HEADERS
    Comparison.h
    Export.h
    ImportOptions.h
    Importer.h
    Index.h
    Part.h
    Result.h
    Signature.h
    Varnex.h
    Version.h)
  foreach(header ${VARNEX_PARTS_PUBLIC_HEADERS})
    install(FILES ${PROJECT_SOURCE_DIR}/tools/api/include/varnex/${header}
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnex/varnex)
  endforeach()
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/similar/ DESTINATION ${VARNEX_DATA_INSTALL_DIR})

install(EXPORT VarnexTargets NAMESPACE Varnex:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Varnex)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VarnexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VarnexConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Varnex)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VarnexConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VarnexConfig.cmake ${PROJECT_BINARY_DIR}/VarnexConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Varnex)

# The way up from the pkg-config directory to the prefix, so that the file holds no absolute path.
file(RELATIVE_PATH VARNEX_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" VARNEX_PC_TO_PREFIX "${VARNEX_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/varnex.pc.in ${PROJECT_BINARY_DIR}/varnex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/varnex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
