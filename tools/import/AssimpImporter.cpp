/*
 * Reads a mesh file through assimp and flattens its scene into separate triangle meshes in scene
 * coordinates. A read loads and post-processes the file behind a confined IO system, then walks
 * the node tree, copying each mesh instance with its accumulated placement, while the importer
 * that owns the scene is still alive. Failures, exceptions included, end as error text in the
 * outcome. The extension list is separate from reading: it is built once and kept sorted for
 * lookup.
 */
#include "tools/import/AssimpImporter.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstddef>
#include <exception>
#include <new>
#include <utility>

#include "platform/math/TAVMathTransformation.h"
#include "tools/import/detail/ConfinedIOSystem.h"

namespace {

using varnex::import::detail::MeshData;
using varnex::import::detail::ReadOutcome;

// Nodes can share a mesh, so a small file can expand to far more than it stores; these bound the
// expansion. The root has depth 0, so a node at depth 1024 is still read and one at 1025 ends the
// read with an error.
constexpr std::size_t kMaxNodeDepth = 1024;
constexpr std::size_t kMaxInstances = 1'000'000;
constexpr std::size_t kMaxTriangles = 100'000'000;

// The placement of an assimp matrix (its last row is 0 0 0 1 for placements).
TAVMathTransformation placementOf(const aiMatrix4x4& a) {
  // The letter is the row and the digit the column, so the fourth column holds the translation.
  const double m[9] = {a.a1, a.a2, a.a3, a.b1, a.b2, a.b3, a.c1, a.c2, a.c3};
  return TAVMathTransformation(m, TAVMathVector(a.a4, a.b4, a.c4));
}

// Assimp's messages can span lines, quote the path and run long; ours are one line of at most
// about 200 characters and name no file.
std::string cleanMessage(std::string message, const std::string& path) {
  // The longest forms go first, so that quotes and the leading space leave with the path: open
  // "a.stl" failed becomes open failed. Removing the bare path first would leave empty quotes
  // behind.
  for (const std::string& p : {" \"" + path + "\"", "\"" + path + "\"", " " + path, path}) {
    // An empty path would be found at position 0 forever, hence the test.
    for (std::size_t at; !path.empty() && (at = message.find(p)) != std::string::npos;) {
      message.erase(at, p.size());
    }
  }
  // Without the cast, bytes from 0x80 up could be negative where char is signed, and UTF-8 text
  // would turn into spaces.
  for (char& c : message) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  while (!message.empty() && (message.back() == ' ' || message.back() == '.')) message.pop_back();
  if (message.size() > 200) message = message.substr(0, 200) + "...";
  if (message.empty()) message = "the file could not be read";
  return message;
}

// Needs a scene with a root node, which read() checks first. When a limit is passed, the outcome
// carries the error beside the meshes gathered so far.
ReadOutcome collect(const aiScene& scene) {
  ReadOutcome out;
  std::size_t skippedPrimitives = 0;
  std::size_t instances = 0;
  std::size_t triangles = 0;

  struct Pending {
    const aiNode* node;
    TAVMathTransformation placement;
    std::size_t depth;
  };
  // Depth first in file order, without recursion, so deep node chains cannot exhaust the stack.
  std::vector<Pending> stack{{scene.mRootNode, placementOf(scene.mRootNode->mTransformation), 0}};
  while (!stack.empty()) {
    // A copy, because the pop and the later pushes would invalidate a reference into the stack.
    Pending cur = stack.back();
    stack.pop_back();
    if (cur.depth > kMaxNodeDepth) {
      out.error = "scene nodes nested too deeply";
      return out;
    }
    // A negative determinant mirrors, which turns triangles inside out; swapping the last two
    // corners, (0,1,2) to (0,2,1), turns them back. The accumulated placement is tested, so two
    // nested mirrors cancel out.
    const bool flip = cur.placement.Determinant() < 0.0;
    for (unsigned i = 0; i < cur.node->mNumMeshes; ++i) {
      const unsigned meshIndex = cur.node->mMeshes[i];
      if (meshIndex >= scene.mNumMeshes || scene.mMeshes[meshIndex] == nullptr) continue;
      // Counted before the test for empty meshes, so instances without vertices use up the limit
      // too.
      if (++instances > kMaxInstances) {
        out.error = "too many mesh instances";
        return out;
      }
      const aiMesh& mesh = *scene.mMeshes[meshIndex];
      if (mesh.mVertices == nullptr || mesh.mNumVertices == 0) continue;
      MeshData data;
      // Widened before multiplying: in 32 bits the product would wrap from 1,431,655,766 vertices
      // on.
      data.positions.resize(3 * static_cast<std::size_t>(mesh.mNumVertices));
      for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        const aiVector3D& p = mesh.mVertices[v];
        const TAVMathPoint w = cur.placement.Apply(TAVMathPoint(p.x, p.y, p.z));
        // Within this loop the name hides the outcome; it points at the vertex's three floats, so
        // vertex 2 starts at index 6.
        float* out = data.positions.data() + 3 * static_cast<std::size_t>(v);
        out[0] = static_cast<float>(w.GetX());
        out[1] = static_cast<float>(w.GetY());
        out[2] = static_cast<float>(w.GetZ());
      }
      data.indices.reserve(3 * static_cast<std::size_t>(mesh.mNumFaces));
      for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // Faces are already triangulated by assimp, so what is left here has one or two corners.
        // The count is per instance: 4 lines in a mesh used by two nodes count as 8.
        if (face.mNumIndices != 3 || face.mIndices == nullptr) {
          ++skippedPrimitives;
          continue;
        }
        const unsigned a = face.mIndices[0];
        const unsigned b = flip ? face.mIndices[2] : face.mIndices[1];
        const unsigned c = flip ? face.mIndices[1] : face.mIndices[2];
        data.indices.insert(data.indices.end(), {a, b, c});
      }
      triangles += data.indices.size() / 3;
      if (triangles > kMaxTriangles) {
        out.error = "too many triangles";
        return out;
      }
      if (!data.indices.empty()) out.meshes.push_back(std::move(data));
    }
    // Children pushed in reverse so that they are visited in file order.
    for (unsigned i = cur.node->mNumChildren; i-- > 0;) {
      const aiNode* child = cur.node->mChildren[i];
      if (child == nullptr) continue;
      // A node's transformation is relative to its parent, so the product carries the placement
      // down from the root.
      stack.push_back({child, cur.placement * placementOf(child->mTransformation), cur.depth + 1});
    }
  }
  if (skippedPrimitives > 0) {
    out.warnings.push_back(
        "ignored " + std::to_string(skippedPrimitives) +
        (skippedPrimitives == 1 ? " point or line primitive" : " point and line primitives"));
  }
  return out;
}

std::vector<std::string> listExtensions() {
  Assimp::Importer importer;
  std::string list;
  importer.GetExtensionList(list);  // "*.3ds;*.obj;..."
  std::vector<std::string> out;
  std::size_t start = 0;
  // With <= the last item, which has no semicolon after it, needs no special case: its end is the
  // list's size, and start then moves past it.
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (item.rfind("*.", 0) == 0) item.erase(0, 2);
    std::transform(item.begin(), item.end(), item.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!item.empty()) out.push_back(item);
    start = end + 1;
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

ReadOutcome AssimpImporter::read(const std::string& path, int fd) {
  ReadOutcome out;
  try {
    Assimp::Importer importer;
    // The importer owns its IO system and ends it with itself.
    auto* io = new varnex::import::detail::ConfinedIOSystem(path, fd);
    importer.SetIOHandler(io);
    const aiScene* scene =
        importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                    aiProcess_ValidateDataStructure);
    if (scene == nullptr) {
      // A refused file is the likelier cause than whatever the loader made of its absence.
      out.error = !io->refusal().empty() ? cleanMessage(io->refusal(), path)
                                         : cleanMessage(importer.GetErrorString(), path);
      return out;
    }
    if (!io->refusal().empty()) out.warnings.push_back(cleanMessage(io->refusal(), path));
    if (scene->mRootNode == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0 ||
        scene->mNumMeshes == 0) {
      out.error =
          !io->refusal().empty() ? cleanMessage(io->refusal(), path) : "no triangles in the file";
      return out;
    }
    // collect() returns a fresh outcome that replaces this one, so warnings noted before it are
    // set aside and put back in front.
    std::vector<std::string> warnings = std::move(out.warnings);
    out = collect(*scene);
    out.warnings.insert(out.warnings.begin(), warnings.begin(), warnings.end());
  } catch (const std::bad_alloc&) {
    // Drops meshes and warnings gathered before the exception, so that the error stands alone.
    out = {};
    out.error = "out of memory";
  } catch (const std::exception& e) {
    out = {};
    out.error = cleanMessage(e.what(), path);
  } catch (...) {
    out = {};
    out.error = "the file could not be read";
  }
  return out;
}

const std::vector<std::string>& AssimpImporter::extensions() {
  static const std::vector<std::string> list = listExtensions();
  return list;
}

// Compares exactly, so "STL" or ".stl" is not found.
bool AssimpImporter::readsExtension(const std::string& extension) {
  const std::vector<std::string>& list = extensions();
  return std::binary_search(list.begin(), list.end(), extension);
}
