/*
 * A dying listener empties its own list first, then has each console forget it.
 */
#include "script/InputListener.h"

#include "script/Console.h"

CInputListener::~CInputListener()
{
    m_detaching = true;
    std::vector<Console*> consoles;
    consoles.swap(m_consoles);
    for (Console* console : consoles)
        console->ForgetListener(this);
}
