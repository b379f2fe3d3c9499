#pragma once
#include <cstdint>

#include "game/ChessFigure.h"

// The six kinds of figure. Each loads its model and sets its shadow size; they differ in
// nothing else. Model paths and template names per side are in FigureModelPath.

class CMyrrowenPawn : public CMyrrowenFigure {
public:
    CMyrrowenPawn(qimScene* scene, const char* modelPath, const char* templateName);
    ~CMyrrowenPawn() override;
};

class CMyrrowenRook : public CMyrrowenFigure {
public:
    CMyrrowenRook(qimScene* scene, const char* modelPath, const char* templateName);
    ~CMyrrowenRook() override;
};

class CMyrrowenKnight : public CMyrrowenFigure {
public:
    CMyrrowenKnight(qimScene* scene, const char* modelPath, const char* templateName);
    ~CMyrrowenKnight() override;
};

class CMyrrowenBishop : public CMyrrowenFigure {
public:
    CMyrrowenBishop(qimScene* scene, const char* modelPath, const char* templateName);
    ~CMyrrowenBishop() override;
};

class CMyrrowenQueen : public CMyrrowenFigure {
public:
    CMyrrowenQueen(qimScene* scene, const char* modelPath, const char* templateName);
    ~CMyrrowenQueen() override;
};

class CMyrrowenKing : public CMyrrowenFigure {
public:
    CMyrrowenKing(qimScene* scene, const char* modelPath, const char* templateName);
    ~CMyrrowenKing() override;
};

// "models\pawn" and "pawn" for a white pawn, "models\skeleton" and "skeleton" for a
// dark one, and so on; null for a kind outside 1..6.
const char* FigureModelPath(int32_t kind, int32_t side);
const char* FigureTemplateName(int32_t kind, int32_t side);

// A new figure of the kind with its side's model; null for a kind outside 1..6.
CMyrrowenFigure* CreateFigure(qimScene* scene, int32_t kind, int32_t side);
