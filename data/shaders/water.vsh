; The sea's surface in one pass: the lit colour, the three projected lookups of the
; refraction, reflection and highlight images, and the fog factor for the pixel shader.
; v0 position, v3 normal, v5 diffuse, v7 texture pair (36-byte surface vertices).
;   c0-c3   world x view x projection, by column
;   c4-c6   world x view x refraction projection, first three columns
;   c7-c9   world x view x reflection projection, first three columns
;   c10     direction to the light (world)
;   c11     the eye, in the vertices' own space
;   c12     colour without the light: ambient and emissive terms
;   c13     the light's diffuse colour times the material's
;   c14     the light's specular colour times the material's
;   c15     (specular power, -1 / farthest depth, 1, 0)
;   c16     world x view, third column: the eye depth
;   c17     (1 when normals are normalised, 0 when not, 0, 0)
vs.1.1
m4x4 oPos, v0, c0
m4x3 oT1.xyz, v0, c4
m4x3 r1.xyz, v0, c7
mov oT2.xyz, r1
mov oT3.xyz, r1
mov oT0.xy, v7

; The normal, normalised or not as the device would light it.
dp3 r2.w, v3, v3
rsq r2.w, r2.w
mul r2.xyz, v3, r2.w
sub r2.xyz, r2, v3
mad r2.xyz, r2, c17.x, v3

; A local viewer's half vector.
add r3.xyz, c11, -v0
dp3 r3.w, r3, r3
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w
add r4.xyz, r3, c10
dp3 r4.w, r4, r4
rsq r4.w, r4.w
mul r4.xyz, r4, r4.w

dp3 r5.x, r2, c10
dp3 r5.y, r2, r4
mov r5.w, c15.x
lit r6, r5
mad oD0, r6.y, c13, c12
mul r7.xyz, r6.z, c14

; The fog factor rides in the specular alpha as 1 - depth / farthest depth, a straight
; line the pixel shader turns back into the factor and clamps per pixel.
dp4 r8.x, v0, c16
max r8.x, r8.x, -r8.x
mad r7.w, r8.x, c15.y, c15.z
mov oD1, r7
