# One million each of an exception the interpreter raises, caught by the
# same idiom (the program of native-errors.kel): a division by zero,
# int() of a text that is no number, an addition of a string, a name that
# is not defined, a division by zero inside two function calls; then a
# try that succeeds. Prints the counts, then "time PHASE SECONDS" for each
# phase it times. $EVERYDAY_SCALE divides the count (default 1).
import os
import time

n = 1000000 // int(os.environ.get("EVERYDAY_SCALE", "1"))


def inner(x):
    return x / 0


def outer(x):
    return inner(x)


start = time.perf_counter()
divide = 0
for _ in range(n):
    try:
        1 / 0
    except ZeroDivisionError:
        divide += 1
took_divide = time.perf_counter() - start
start = time.perf_counter()
convert = 0
for _ in range(n):
    try:
        int("abc")
    except ValueError:
        convert += 1
took_convert = time.perf_counter() - start
start = time.perf_counter()
add = 0
for _ in range(n):
    try:
        1 + "a"
    except TypeError:
        add += 1
took_add = time.perf_counter() - start
start = time.perf_counter()
undefined = 0
for _ in range(n):
    try:
        no_such_name
    except NameError:
        undefined += 1
took_undefined = time.perf_counter() - start
start = time.perf_counter()
in_calls = 0
for _ in range(n):
    try:
        outer(1)
    except ZeroDivisionError:
        in_calls += 1
took_in_calls = time.perf_counter() - start
start = time.perf_counter()
succeeded = 0
for _ in range(n):
    try:
        1 / 1
    except ZeroDivisionError:
        pass
    else:
        succeeded += 1
took_succeeding = time.perf_counter() - start
print("divide", divide, "convert", convert, "add", add, "undefined", undefined, "in calls", in_calls,
      "succeeded", succeeded)
print("time try-divide", round(took_divide, 4))
print("time try-to-integer", round(took_convert, 4))
print("time try-add-string", round(took_add, 4))
print("time try-undefined-word", round(took_undefined, 4))
print("time try-in-two-calls", round(took_in_calls, 4))
print("time try-succeeding", round(took_succeeding, 4))
