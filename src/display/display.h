// The portable display: turns the VGA state into an RGB picture.
#pragma once
