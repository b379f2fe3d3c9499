; Dot3 bump mapping under the directional light 0: the second pass of bump-mapped
; templates, over the 80-byte tangent-space vertex. Built into dot3_directional.vso.
;
; v0 position, v1 normal, v3 texture pair, v5 S tangent, v6 T tangent, v4 S x T
; (v2, the bytes at offset 24, is not read)
; c1      (1, 1, 1, 255)
; c2-c5   world x view x projection, one column each
; c13-c16 world, one column each
; c18     (0.5, 0.5, 0.5, 0.35)
; c21     direction towards the light, range
;
; oD0       the direction towards the light in tangent space, packed as 0.5 + 0.5 d for
;           a DOTPRODUCT3 stage against the normal map; alpha 1
; oT0, oT1  the texture pair (normal map, base texture)
vs.1.1
def c95, 0.000001, 0, 0, 0
m4x4 oPos, v0, c2
; the tangent frame in world space
m3x3 r0.xyz, v5, c13
m3x3 r1.xyz, v6, c13
m3x3 r2.xyz, v4, c13
dp3 r3.x, r0, c21
dp3 r3.y, r1, c21
dp3 r3.z, r2, c21
; to unit length; a vertex without a frame keeps a zero vector
dp3 r3.w, r3, r3
max r3.w, r3.w, c95.x
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w
mov r4, c18
mad oD0.xyz, r3, r4, r4
mov oD0.w, c1.x
mov oT0.xy, v3
mov oT1.xy, v3
