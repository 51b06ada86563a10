#pragma once
// Vector maths for the whole engine, on glm. World frame: left-handed, y up, forward +z,
// right +x; a positive yaw turns forward towards right. Euler angles are degrees, applied
// roll (z), then pitch (x), then yaw (y).
#define GLM_FORCE_XYZW_ONLY
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>
#include <string>

namespace platform {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;  // glm::quat(w, x, y, z)
using Mat4 = glm::mat4;
// A placement matrix without its bottom row, which is (0, 0, 0, 1) for every chain of positions,
// rotations and scales: four columns of three, 48 bytes instead of 64.
using Affine = glm::mat4x3;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
    static Color White() { return {1, 1, 1, 1}; }
    static Color Black() { return {0, 0, 0, 1}; }
};

// "#RRGGBB" or "#RRGGBBAA"; false (and `out` unchanged) when the text is not such a colour.
bool ParseHtmlColor(const std::string& text, Color& out);

inline Vec3 Forward() { return {0, 0, 1}; }
inline Vec3 Up() { return {0, 1, 0}; }
inline Vec3 Right() { return {1, 0, 0}; }

inline Quat Identity() { return Quat(1, 0, 0, 0); }
inline Quat AngleAxis(float degrees, Vec3 axis) { return glm::angleAxis(glm::radians(degrees), glm::normalize(axis)); }
// Euler in degrees: roll (z) first, then pitch (x), then yaw (y).
Quat Euler(float pitchX, float yawY, float rollZ);
inline Quat Euler(Vec3 e) { return Euler(e.x, e.y, e.z); }
// Inverse of Euler, each angle in [0, 360).
Vec3 EulerAngles(Quat q);
// Rotation that turns +z to `forward` with `up` as near as possible to up.
Quat LookRotation(Vec3 forward, Vec3 up = Up());
// Angle in degrees between two rotations.
float Angle(Quat a, Quat b);
// Rotate from `from` towards `to` by at most `maxDegrees`.
Quat RotateTowards(Quat from, Quat to, float maxDegrees);
Vec3 Lerp(Vec3 a, Vec3 b, float t);  // t clamped to 0..1
float Clamp01(float v);
float Clamp(float v, float lo, float hi);
float PingPong(float t, float length);
float MoveTowards(float current, float target, float maxDelta);
float LerpF(float a, float b, float t);  // t clamped to 0..1
// Signed angle in degrees from `from` to `to` around `axis`.
float SignedAngle(Vec3 from, Vec3 to, Vec3 axis);

// The Affine forms below give the very numbers of the Mat4 ones (glm's order of operations, the
// terms of the known bottom row left out: they only ever add a zero), so a cache kept in them
// changes no result.
inline Mat4 ToMat4(const Affine& m) { return Mat4(Vec4(m[0], 0), Vec4(m[1], 0), Vec4(m[2], 0), Vec4(m[3], 1)); }
// a * b.
inline Affine Compose(const Affine& a, const Affine& b) {
    return Affine(a[0] * b[0][0] + a[1] * b[0][1] + a[2] * b[0][2], a[0] * b[1][0] + a[1] * b[1][1] + a[2] * b[1][2],
                  a[0] * b[2][0] + a[1] * b[2][1] + a[2] * b[2][2],
                  a[0] * b[3][0] + a[1] * b[3][1] + a[2] * b[3][2] + a[3]);
}
// Vec3(m * Vec4(p, 1)).
inline Vec3 TransformPoint(const Affine& m, Vec3 p) { return (m[0] * p.x + m[1] * p.y) + (m[2] * p.z + m[3]); }
// glm::inverse of the Mat4, without its bottom row.
Affine AffineInverse(const Affine& m);

std::string ToString(Vec3 v);
std::string ToString(Quat q);

}  // namespace platform
