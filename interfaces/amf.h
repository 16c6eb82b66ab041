// The binary interface of AMD's Advanced Media Framework runtime, amfrt64.dll, as far as Morvek calls it.
//
// An object begins with a pointer to its table, and each function takes the object first. The tables are spelled out
// because MinGW and Microsoft's compiler do not agree on C++ virtual calls. A slot that nobody here calls is an
// AMFSlot, and a table ends with the last slot in use unless another table continues it.
#pragma once

#include <cstddef>
#include <cstdint>

using AMFSlot = void (*)();

enum AMF_RESULT : int32_t {
    AMF_OK = 0,
    AMF_FAIL = 1,
    AMF_NO_INTERFACE = 8,
    AMF_NOT_FOUND = 11,
    AMF_REPEAT = 24,
};

enum AMF_SURFACE_FORMAT : int32_t {
    AMF_SURFACE_NV12 = 1,
    AMF_SURFACE_BGRA = 3,
    AMF_SURFACE_RGBA = 5,
    AMF_SURFACE_P010 = 10,
    AMF_SURFACE_R10G10B10A2 = 13,
};

enum AMF_MEMORY_TYPE : int32_t {
    AMF_MEMORY_HOST = 1
};
enum AMF_DX_VERSION : int32_t {
    AMF_DX11_0 = 110
};
enum AMF_PLANE_TYPE : int32_t {
    AMF_PLANE_Y = 2,
    AMF_PLANE_UV = 3
};
enum AMF_ACCELERATION_TYPE : int32_t {
    AMF_ACCEL_NOT_SUPPORTED = -1,
    AMF_ACCEL_HARDWARE = 0
};

enum AMF_VARIANT_TYPE : int32_t {
    AMF_VARIANT_EMPTY = 0,
    AMF_VARIANT_BOOL = 1,
    AMF_VARIANT_INT64 = 2,
    AMF_VARIANT_SIZE = 5,
    AMF_VARIANT_RATE = 7,
    AMF_VARIANT_INTERFACE = 12,
};

struct AMFGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    bool operator==(const AMFGuid &) const = default;
};

struct AMFSize {
    int32_t width;
    int32_t height;
};

struct AMFRate {
    uint32_t num;
    uint32_t den;
};

struct AMFInterface;
struct AMFData;
struct AMFBuffer;
struct AMFSurface;
struct AMFPlane;
struct AMFIOCaps;
struct AMFCaps;
struct AMFComponent;
struct AMFContext;

struct AMFVariant {
    AMF_VARIANT_TYPE type;
    union {
        int32_t widest[4];
        bool boolean;
        int64_t integer;
        AMFSize size;
        AMFRate rate;
        AMFInterface *object;
    };
};

struct AMFInterfaceTable {
    long (*Acquire)(void *self);
    long (*Release)(void *self);
    AMF_RESULT (*QueryInterface)(void *self, const AMFGuid *id, void **object);
};

struct AMFPropertyStorageTable : AMFInterfaceTable {
    // The storage takes a reference of its own to an interface in `value`.
    AMF_RESULT (*SetProperty)(void *self, const wchar_t *name, AMFVariant value);
    AMF_RESULT (*GetProperty)(void *self, const wchar_t *name, AMFVariant *value);
    AMFSlot HasProperty, GetPropertyCount, GetPropertyAt, Clear, AddTo, CopyTo, AddObserver, RemoveObserver;
};

struct AMFDataTable : AMFPropertyStorageTable {
    AMFSlot GetMemoryType, Duplicate;
    AMF_RESULT (*Convert)(void *self, AMF_MEMORY_TYPE type);
    AMFSlot Interop, GetDataType, IsReusable, SetPts, GetPts, SetDuration, GetDuration;
};

struct AMFBufferTable : AMFDataTable {
    AMFSlot SetSize;
    size_t (*GetSize)(void *self);
    void *(*GetNative)(void *self);
};

struct AMFSurfaceTable : AMFDataTable {
    AMFSlot GetFormat, GetPlanesCount, GetPlaneAt;
    AMFPlane *(*GetPlane)(void *self, AMF_PLANE_TYPE type); // Adds no reference.
};

struct AMFPlaneTable : AMFInterfaceTable {
    AMFSlot GetType;
    void *(*GetNative)(void *self);
    AMFSlot GetPixelSizeInBytes, GetOffsetX, GetOffsetY;
    int32_t (*GetWidth)(void *self);
    int32_t (*GetHeight)(void *self);
    int32_t (*GetHPitch)(void *self); // In bytes.
    int32_t (*GetVPitch)(void *self); // In rows.
};

struct AMFIOCapsTable : AMFInterfaceTable {
    void (*GetWidthRange)(void *self, int32_t *min, int32_t *max);
    void (*GetHeightRange)(void *self, int32_t *min, int32_t *max);
};

struct AMFCapsTable : AMFPropertyStorageTable {
    AMF_ACCELERATION_TYPE (*GetAccelerationType)(void *self);
    AMF_RESULT (*GetInputCaps)(void *self, AMFIOCaps **input);
};

struct AMFComponentTable : AMFPropertyStorageTable {
    AMFSlot GetPropertiesInfoCount, GetPropertyInfoAt, GetPropertyInfo, ValidateProperty;
    AMF_RESULT (*Init)(void *self, AMF_SURFACE_FORMAT format, int32_t width, int32_t height);
    AMFSlot ReInit;
    AMF_RESULT (*Terminate)(void *self);
    AMFSlot Drain;
    AMF_RESULT (*Flush)(void *self);
    AMF_RESULT (*SubmitInput)(void *self, AMFData *data);
    AMF_RESULT (*QueryOutput)(void *self, AMFData **data);
    AMFSlot GetContext, SetOutputDataAllocatorCB;
    AMF_RESULT (*GetCaps)(void *self, AMFCaps **caps);
};

struct AMFContextTable : AMFPropertyStorageTable {
    AMF_RESULT (*Terminate)(void *self);
    AMFSlot InitDX9, GetDX9Device, LockDX9, UnlockDX9;
    AMF_RESULT (*InitDX11)(void *self, void *device, AMF_DX_VERSION version);
    AMFSlot GetDX11Device, LockDX11, UnlockDX11;
    AMFSlot InitOpenCL, GetOpenCLContext, GetOpenCLCommandQueue, GetOpenCLDeviceID, GetOpenCLComputeFactory;
    AMFSlot InitOpenCLEx, LockOpenCL, UnlockOpenCL;
    AMFSlot InitOpenGL, GetOpenGLContext, GetOpenGLDrawable, LockOpenGL, UnlockOpenGL;
    AMFSlot InitXV, GetXVDevice, LockXV, UnlockXV;
    AMFSlot InitGralloc, GetGrallocDevice, LockGralloc, UnlockGralloc;
    AMF_RESULT (*AllocBuffer)(void *self, AMF_MEMORY_TYPE type, size_t size, AMFBuffer **buffer);
    AMFSlot AllocSurface, AllocAudioBuffer;
    AMFSlot CreateBufferFromHostNative, CreateSurfaceFromHostNative, CreateSurfaceFromDX9Native;
    AMF_RESULT (*CreateSurfaceFromDX11Native)(void *self, void *texture, AMFSurface **surface, void *observer);
};

// The factory lives as long as the library, and counts no references.
struct AMFFactoryTable {
    AMF_RESULT (*CreateContext)(void *self, AMFContext **context);
    AMF_RESULT (*CreateComponent)(void *self, AMFContext *context, const wchar_t *id, AMFComponent **component);
};

struct AMFInterface {
    static constexpr AMFGuid IID{0x9D872F34, 0x90DC, 0x4B93, {0xB6, 0xB2, 0x6C, 0xA3, 0x7C, 0x85, 0x25, 0xDB}};
    const AMFInterfaceTable *table;
};

struct AMFData {
    static constexpr AMFGuid IID{0xA1159BF6, 0x9104, 0x4107, {0x8E, 0xAA, 0xC5, 0x3D, 0x5D, 0xBA, 0xC5, 0x11}};
    const AMFDataTable *table;
};

struct AMFBuffer {
    static constexpr AMFGuid IID{0xB04B7248, 0xB6F0, 0x4321, {0xB6, 0x91, 0xBA, 0xA4, 0x74, 0x0F, 0x9F, 0xCB}};
    const AMFBufferTable *table;
};

struct AMFSurface {
    static constexpr AMFGuid IID{0x3075DBE3, 0x8718, 0x4CFA, {0x86, 0xFB, 0x21, 0x14, 0xC0, 0xA5, 0xA4, 0x51}};
    const AMFSurfaceTable *table;
};

struct AMFPlane {
    const AMFPlaneTable *table;
};

struct AMFIOCaps {
    const AMFIOCapsTable *table;
};

struct AMFCaps {
    const AMFCapsTable *table;
};

struct AMFComponent {
    const AMFComponentTable *table;
};

struct AMFContext {
    const AMFContextTable *table;
};

struct AMFFactory {
    const AMFFactoryTable *table;
};

// The library's exports "AMFQueryVersion" and "AMFInit".
using AMFQueryVersionFunc = AMF_RESULT(uint64_t *version);
using AMFInitFunc = AMF_RESULT(uint64_t version, AMFFactory **factory);

static_assert(sizeof(AMFVariant) == 24);
static_assert(sizeof(AMFPropertyStorageTable) == 13 * sizeof(AMFSlot));
static_assert(sizeof(AMFDataTable) == 23 * sizeof(AMFSlot));
static_assert(sizeof(AMFComponentTable) == 27 * sizeof(AMFSlot));
static_assert(sizeof(AMFContextTable) == 50 * sizeof(AMFSlot));
