/*
 * Reports the sound time as the manual clock's rendered seconds.
 */
#include "tests/app/WindowContext.h"

#include "engine/AudioFormat.h"

namespace velmora::app::test {

double WindowContext::audioSeconds() const
{
    return clock->renderedSeconds();
}

}
