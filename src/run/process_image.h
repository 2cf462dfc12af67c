// One job: obtain, accept and use an image.
#pragma once

struct Program;

bool LoadEmbeddedImage(Program& program);
void ProcessImage(Program& program);
