; Caustics over template surfaces while the camera is under water, added (ONE, ONE)
; over the drawn surface; stage 0 holds one frame of the caustic pattern.
;
; The 80-byte tangent-space vertex: v0 position, v1 normal (v2 to v6 are not read).
; c1      (1, 0.5, 0.2, 0.05)
; c4-c7   world x view x projection, one column each
; c8-c11  world x view, one column each
; c12-c15 world, one column each
; c19     direction towards the light in object space
; c21     caustic colour
; c22     (0, 0, 0, 0)
; c23     (0.5, fog end, 1 / (fog end - 1), 1/512)
; c24     (u scale, v scale, u drift, v drift)
;
; oT0   the world position seen from above (x, z), scaled and drifting
; oD0   caustic colour x the light falling on the surface x fading towards the fog end
; oFog  the same fading
vs.1.1
m4x4 oPos, v0, c4
; texture from the world position seen from above
m4x3 r0.xyz, v0, c12
mov r1, c24
mad oT0.x, r0.x, r1.x, r1.z
mad oT0.y, r0.z, r1.y, r1.w
; light falling on the surface, at least 0.05
dp3 r2.w, v1, v1
max r2.w, r2.w, c23.w
rsq r2.w, r2.w
mul r2.xyz, v1, r2.w
dp3 r2.x, r2, c19
max r2.x, r2.x, c1.w
; fading with eye depth: (fog end - z) / (fog end - 1), within 0..1
dp4 r3.z, v0, c10
mov r4, c23
sub r3.x, r4.y, r3.z
mul r3.x, r3.x, r4.z
max r3.x, r3.x, c22.x
min r3.x, r3.x, c1.x
mul r2.x, r2.x, r3.x
mul oD0, c21, r2.x
mov oFog.x, r3.x
